#include "utility.h"

#include <QFileInfo>
#include <QDir>

namespace utility {
int text_code_page = 0;
int init_utility_module() { text_code_page = 936; return 0; }
void ensure_single_instance(const QString&) {}
bool claim_instance_name(const QString&) { return true; }
qint64 find_process_id_by_name(const QString&) { return 0; }
x11::WindowId find_top_window_of_process(qint64) { return 0; }
qint64 find_process_main_window(const QString&) { return -1; }
void set_window_topmost(x11::WindowId) {}
bool is_window_minimized(x11::WindowId) { return false; }
void restore_minimized_window(x11::WindowId) {}
void activate_foreign_window(x11::WindowId) {}
QByteArray text_to_wide_bytes(const QByteArray&) { return {}; }
QByteArray ansi_bytes_to_wide_bytes(const QByteArray&, int) { return {}; }
QByteArray wide_bytes_to_ansi_bytes(const QByteArray&, int) { return {}; }
QByteArray wide_to_ansi_with_code_page(const QByteArray&, int) { return {}; }
QByteArray wide_to_ansi(const QByteArray&) { return {}; }
QByteArray text_to_utf8(const QByteArray&) { return {}; }
bool file_exists(const QString& path) { QFileInfo i(path); return i.exists() && !i.isDir(); }
bool folder_exists(const QString& path) { return QFileInfo(path).isDir(); }
bool create_folder_tree(const QString& path) { QDir().mkpath(path); return folder_exists(path); }
}  // namespace utility
