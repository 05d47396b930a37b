#include "update/CurlLibrary.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include "platform/WindowsApi.h"
#else
#include <dlfcn.h>
#endif

namespace update {

namespace {

struct State {
#ifdef Q_OS_WIN
    QString file = QStringLiteral("libcurl.dll");
#else
    QString file = QStringLiteral("libcurl.so.4");
#endif
    bool tried = false;
    bool loaded = false;
    QString why;
    CurlLibrary functions;
};

State& Library() {
    static State state;
    return state;
}

#ifdef Q_OS_WIN
using Handle = HMODULE;

Handle Open(const QString& file, QString& why) {
    // Beside the program or in the system folders only: never from the
    // current directory or PATH, where anybody may have put a libcurl.dll.
    const Handle h = LoadLibraryExW(reinterpret_cast<const wchar_t*>(file.utf16()), nullptr,
                                    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!h) {
        why = QStringLiteral("LoadLibrary: error %1").arg(GetLastError());
    }
    return h;
}

void* Symbol(Handle h, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
#else
using Handle = void*;

Handle Open(const QString& file, QString& why) {
    const Handle h = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        why = e ? QString::fromLocal8Bit(e) : QStringLiteral("dlopen failed");
    }
    return h;
}

void* Symbol(Handle h, const char* name) {
    return dlsym(h, name);
}
#endif

template <typename F>
bool Resolve(Handle h, const char* name, F& function, QString& why) {
    function = reinterpret_cast<F>(Symbol(h, name));
    if (!function) {
        why = QStringLiteral("%1 is missing").arg(QLatin1String(name));
    }
    return function != nullptr;
}

bool Load(State& s) {
    const Handle h = Open(s.file, s.why);
    if (!h) {
        return false;
    }
    // The library stays loaded for the rest of the run: libcurl and the TLS
    // libraries under it are not made to be unloaded.
    CurlLibrary& f = s.functions;
    CURLcode (*global_init)(long) = nullptr;
    if (!Resolve(h, "curl_global_init", global_init, s.why) ||
        !Resolve(h, "curl_easy_init", f.easy_init, s.why) ||
        !Resolve(h, "curl_easy_setopt", f.easy_setopt, s.why) ||
        !Resolve(h, "curl_easy_perform", f.easy_perform, s.why) ||
        !Resolve(h, "curl_easy_getinfo", f.easy_getinfo, s.why) ||
        !Resolve(h, "curl_easy_cleanup", f.easy_cleanup, s.why) ||
        !Resolve(h, "curl_url", f.url, s.why) || !Resolve(h, "curl_url_set", f.url_set, s.why) ||
        !Resolve(h, "curl_url_cleanup", f.url_cleanup, s.why)) {
        return false;
    }
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        s.why = QStringLiteral("curl_global_init failed");
        return false;
    }
    return true;
}

}  // namespace

const CurlLibrary* Curl(QString* why) {
    State& s = Library();
    if (!s.tried) {
        s.tried = true;
        s.loaded = Load(s);
    }
    if (!s.loaded && why) {
        *why = s.why;
    }
    return s.loaded ? &s.functions : nullptr;
}

QString CurlLibraryFile() {
    return Library().file;
}

void SetCurlLibraryFileForTest(const QString& file) {
    // A library loaded before stays loaded; only its table is forgotten.
    State& s = Library();
    s = State();
    s.file = file;
}

}  // namespace update
