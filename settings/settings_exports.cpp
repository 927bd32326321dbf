// The settings library's two exports.  Their windows come with the settings
// library's own code; until then they show nothing and report 0.
#define QM_EXPORT extern "C" __attribute__((visibility("default")))

QM_EXPORT int qm_打印内容设置(const char*)
{
    return 0;
}

QM_EXPORT int qm_诊所机构设置(const char*)
{
    return 0;
}
