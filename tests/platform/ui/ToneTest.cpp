// Tones of the real dialog service: the generated samples, and what reaches
// ALSA's default output. ALSA_CONFIG_PATH points alsa-lib at a configuration
// of the test's own: a "default" that writes into a file, or one without a
// device behind it.
#include "platform/ui/QtDialogService.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using ui::QtDialogService;

TEST(ToneSamples, SineOfTheFrequencyWithFadedEnds) {
    struct Case {
        int frequency;
        int milliseconds;
        int rate;
    };
    const Case cases[] = {
        {800, 500, 44100},
        {1200, 500, 44100},
        {1000, 30, 8000},
        {440, 1, 44100},  // shorter than both fades together
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.milliseconds << " ms");
        const auto s = QtDialogService::ToneSamples(c.frequency, c.milliseconds, c.rate);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(c.rate * c.milliseconds / 1000));
        EXPECT_EQ(s.front(), 0);  // fades in from silence: no click
        const int ramp = c.rate / 200;
        int peak = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            peak = std::max(peak, std::abs(int(s[i])));
            if (i > 0 && (s[i - 1] < 0) != (s[i] < 0)) {
                ++crossings;
            }
        }
        EXPECT_LE(peak, int(0.4 * 32767) + 1);
        // Near the end the fade leaves at most the step of one sample.
        EXPECT_LE(std::abs(int(s.back())), int(0.4 * 32767 / ramp) + 1);
        if (int(s.size()) > 4 * ramp) {
            EXPECT_GE(peak, int(0.4 * 32767 * 0.99));
            const double expected = 2.0 * c.frequency * c.milliseconds / 1000;
            EXPECT_NEAR(crossings, expected, 2);
        }
    }
}

TEST(ToneSamples, NothingForAnEmptyTone) {
    for (const auto& [f, ms] : {std::pair{0, 500}, {800, 0}, {-800, 500}, {800, -1}}) {
        EXPECT_TRUE(QtDialogService::ToneSamples(f, ms).empty()) << f << " Hz " << ms << " ms";
    }
}

class AlsaOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        m_hadOld = old != nullptr;
        if (m_hadOld) {
            m_old = old;
        }
    }
    void TearDown() override {
        if (m_hadOld) {
            setenv("ALSA_CONFIG_PATH", m_old.c_str(), 1);
        } else {
            unsetenv("ALSA_CONFIG_PATH");
        }
    }
    // Makes `pcm` the default output for the next opens.
    void UseDefault(const QByteArray& pcm) {
        // A file of its own each time, so alsa-lib rereads its configuration.
        const QString path = m_dir.filePath(QStringLiteral("asound%1.conf").arg(++m_configs));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pcm.!default " + pcm + "\n");
        f.close();
        setenv("ALSA_CONFIG_PATH", QFile::encodeName(path).constData(), 1);
    }

    QTemporaryDir m_dir;
    int m_configs = 0;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(AlsaOutput, TheToneReachesTheDefaultOutput) {
    // The two tones of a refusal, and one shorter than the output's buffer.
    const std::pair<int, int> tones[] = {{800, 500}, {1200, 500}, {1000, 3}};
    for (const auto& [frequency, milliseconds] : tones) {
        SCOPED_TRACE(testing::Message() << frequency << " Hz, " << milliseconds << " ms");
        const QString out = m_dir.filePath(QStringLiteral("played%1.raw").arg(frequency));
        UseDefault("{ type file slave.pcm { type null } format \"raw\" file \"" +
                   QFile::encodeName(out) + "\" }");
        QtDialogService().Beep(frequency, milliseconds);

        QFile played(out);
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        const auto samples = QtDialogService::ToneSamples(frequency, milliseconds);
        const QByteArray expected(reinterpret_cast<const char*>(samples.data()),
                                  qsizetype(samples.size() * sizeof(std::int16_t)));
        EXPECT_EQ(played.readAll(), expected);
    }
}

TEST_F(AlsaOutput, SilentWithoutADevice) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"no such card", "{ type hw card 31 }"},
        {"no such plugin", "{ type pellix_nonexistent }"},
        {"empty configuration", QByteArray()},
    };
    for (const auto& [what, pcm] : cases) {
        SCOPED_TRACE(what);
        if (pcm.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("empty.conf"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            setenv("ALSA_CONFIG_PATH", QFile::encodeName(path).constData(), 1);
        } else {
            UseDefault(pcm);
        }
        QtDialogService service;
        service.Beep(800, 500);  // returns; ctest's time-out catches a hang
        service.Beep(0, 500);
    }
}

}  // namespace
