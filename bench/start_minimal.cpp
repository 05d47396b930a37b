// The floor of the start benchmark: a Qt program that asks the update server
// for the file date of the program's copy (one anonymous FTP session through
// libcurl, as the update check needs at the least), shows one window and ends
// once it has painted for the first time.
//
//   bench_start_minimal --update-server HOST:PORT
#include <curl/curl.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class QuitOnFirstPaint : public QObject {
  public:
    explicit QuitOnFirstPaint(QWidget* window) : m_window(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_done && event->type() == QEvent::Paint && watched == m_window) {
            m_done = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

  private:
    QWidget* m_window;
    bool m_done = false;
};

size_t Discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

bool RemoteFileDate(const std::string& server) {
    CURL* c = curl_easy_init();
    if (!c) {
        return false;
    }
    const std::string url = "ftp://" + server + "/pub/TOOLS/Pellix/Pellix";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, "anonymous");
    curl_easy_setopt(c, CURLOPT_PASSWORD, "");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Discard);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    long filetime = -1;
    const bool ok = curl_easy_perform(c) == CURLE_OK &&
                    curl_easy_getinfo(c, CURLINFO_FILETIME, &filetime) == CURLE_OK && filetime > 0;
    curl_easy_cleanup(c);
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[1], "--update-server") != 0) {
        std::fprintf(stderr, "usage: bench_start_minimal --update-server HOST:PORT\n");
        return 2;
    }
    QApplication app(argc, argv);
    if (!RemoteFileDate(argv[2])) {
        std::fprintf(stderr, "bench_start_minimal: no file date from the update server\n");
        return 1;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pellix"));
    window.resize(400, 300);
    QuitOnFirstPaint quit(&window);
    app.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}
