#include "process/process.h"
#include "startup.h"

int main(int argc, char** argv)
{
    // Every file the program names by bare file name lies beside it.
    process::enterProgramFolder();
    return program_entry(argc, argv);
}
