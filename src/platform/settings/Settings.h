#pragma once
// Installation settings: one INI file, at $PELLIX_CONFIG or else the platform's
// per-user config location (…/Pellix/pellix.ini). The file holds the database
// passwords, so a file that group or others may read is refused.

#include <QString>
#include <QVariant>
#include <stdexcept>
#ifdef _WIN32
#include <vector>
#endif

namespace settings {

// Keys (group/name) known to the program.
inline constexpr const char* kTestLogPassword = "Database/TestLogPassword";
inline constexpr const char* kErpPassword = "Database/ErpPassword";
inline constexpr const char* kUpdateServer = "Update/Server";  // host or host:port
inline constexpr const char* kErpFileServer = "Erp/FileServer";
inline constexpr const char* kErpShareMount =
    "Erp/ShareMountPoint";  // where \\server\Sage is mounted
inline constexpr const char* kRequireTestPass = "Packing/RequireTestPass";
// Seconds the database connections wait for the server: to connect, for an
// answer, to hand a statement over. Without them a stalled link blocks the
// program for as long as TCP keeps trying.
inline constexpr const char* kConnectTimeout = "Database/ConnectTimeout";
inline constexpr const char* kReadTimeout = "Database/ReadTimeout";
inline constexpr const char* kWriteTimeout = "Database/WriteTimeout";
// Company data printed in the report footers, one item per line (in the file:
// a quoted value with \n between the lines). The package report shows name,
// postal address, telephone, fax and web address; the consignment document
// the name, postal address and fax number to send it back to.
inline constexpr const char* kReportCompanyFooter = "Report/CompanyFooter";
inline constexpr const char* kReportFaxFooter = "Report/FaxFooter";
// The box label: paper size in millimetres (decimal point or comma), and
// whether "Neue Kiste anlegen" shows the new box's label at once.
inline constexpr const char* kLabelWidthMm = "Label/WidthMm";
inline constexpr const char* kLabelHeightMm = "Label/HeightMm";
inline constexpr const char* kLabelPrintOnNewBox = "Label/PrintOnNewBox";

// What the program remembers by itself (the printer last used for labels)
// lives in a file of its own beside the settings file, so that the
// installation's file is never rewritten by the program.
inline constexpr const char* kLabelPrinter = "Label/Printer";

// The settings file is missing, unreadable or readable by others.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Path of the settings file in use.
QString FilePath();

// Reads a value; throws SettingsError when the file cannot be used or the
// value holds a comma outside quotes (a missing file gives the default).
QString Text(const char* key, const QString& defaultValue = QString());
bool Flag(const char* key, bool defaultValue = false);
// A whole number of seconds from 1 to `most`; a missing value gives the
// default, any other value throws SettingsError with a German text that
// names the key.
int Seconds(const char* key, int defaultValue, int most);

// Path of the file of remembered values.
QString RememberedFilePath();
// A remembered value; the empty text when none is (or the file cannot be read).
QString Remembered(const char* key);
// Remembers a value; false when the file cannot be written.
bool Remember(const char* key, const QString& value);

// Drops the cached file content (tests change PELLIX_CONFIG between cases).
void Reload();

#ifdef _WIN32
// The SID of the user this process runs as (the bytes of a SID); empty when
// the process token gives none. The settings file's access check compares
// its entries with it.
std::vector<unsigned char> ProcessUserSid();
#endif

}  // namespace settings
