#pragma once
// libcurl, loaded on first use. Only the update check needs it, and only when
// an update server is configured; linked, the library and its TLS, Kerberos,
// LDAP and SSH dependencies would be loaded at every start. The types and
// constants come from the header, the functions from the loaded library.

#include <curl/curl.h>
#include <QString>

namespace update {

// The functions of libcurl that the FTP client calls.
struct CurlLibrary {
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    void (*url_cleanup)(CURLU*) = nullptr;
};

// The library, loaded and initialised by the first call and kept for the rest
// of the run. Null when it cannot be loaded, lacks one of the functions or
// fails to initialise; `why` (if given) then receives the reason.
const CurlLibrary* Curl(QString* why = nullptr);

// The file the first Curl() call loads: "libcurl.so.4" ("libcurl.dll" on
// Windows), found the way the system finds shared libraries.
QString CurlLibraryFile();

// Tests: the next Curl() call loads `file` afresh. Only while no FTP_Class
// holds a session: the sessions' table of functions is reset.
void SetCurlLibraryFileForTest(const QString& file);

}  // namespace update
