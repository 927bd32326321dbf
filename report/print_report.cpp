// The report library's export.  It is loaded by the main program by file
// name; building and printing the report come with the report's own code.
extern "C" __attribute__((visibility("default"))) void PrintReport(
    const char*, const char*, const char*, const char*, const char*, const char*, const char*,
    const char*, const char*, const char*, const char*, const char*, const char*)
{
}
