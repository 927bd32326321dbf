/* A host without Qt: a plain C program that loads the report library by
 * file name and calls PrintReport, as any host may.  It writes "called"
 * once the call has returned, then waits for a line on its input (or its
 * end) and ends with 0; with "unload" it unloads the library first.
 *
 *   c_report_host LIBRARY [unload]
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef void (*PrintReportFunction)(const char*, const char*, const char*, const char*, const char*, const char*,
                                    const char*, const char*, const char*, const char*, const char*, const char*,
                                    const char*);

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: c_report_host LIBRARY [unload]\n", stderr);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    PrintReportFunction printReport = (PrintReportFunction)dlsym(library, "PrintReport");
    if (!printReport) {
        fputs("PrintReport missing\n", stderr);
        return 4;
    }
    printReport("病例报告", "张三", "男", "13800138000", "45", "110101197901011234", "汉族", "北京", "教师", "已婚",
                "主诉：头痛\r\n", "2024年3月5日", "李四");
    puts("called");
    fflush(stdout);

    char line[64];
    if (!fgets(line, sizeof line, stdin))
        line[0] = '\0';
    if (argc > 2 && strcmp(argv[2], "unload") == 0)
        dlclose(library);
    puts("ending");
    fflush(stdout);
    return 0;
}
