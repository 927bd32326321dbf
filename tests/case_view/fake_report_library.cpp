// A report library that records what it is handed, in place of Vellorin:
// the test reads the calls back through the library's own exports.
#include <array>
#include <string>
#include <vector>

namespace {

// One recorded PrintReport call: the 13 arguments copied as strings, with null marking arguments
// passed as null pointers, which are stored as empty strings.
struct Call {
    std::array<std::string, 13> texts;
    std::array<bool, 13> null{};
};

// A function-local static, created on first use and kept for the life of the library.
std::vector<Call>& calls()
{
    static std::vector<Call> recorded;
    return recorded;
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_WITHOUT_PRINT_REPORT
// Defining FAKE_WITHOUT_PRINT_REPORT builds the library without this export.
FAKE_EXPORT void PrintReport(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                             const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
                             const char* a11, const char* a12, const char* a13)
{
    const char* const arguments[13] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13};
    Call call;
    for (int i = 0; i < 13; ++i) {
        call.null[i] = arguments[i] == nullptr;
        call.texts[i] = arguments[i] ? arguments[i] : "";
    }
    calls().push_back(call);
}
#endif

FAKE_EXPORT int fake_report_calls()
{
    return int(calls().size());
}

// at() checks call and position. The pointer stays valid until the next PrintReport call adds to
// the vector.
FAKE_EXPORT const char* fake_report_text(int call, int position)
{
    return calls().at(call).texts.at(position).c_str();
}

FAKE_EXPORT int fake_report_null(int call, int position)
{
    // Returns 1 for an argument that was null, so a caller can tell a null pointer from an empty
    // string.
    return calls().at(call).null.at(position) ? 1 : 0;
}
