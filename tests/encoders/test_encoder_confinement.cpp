// A hostile source reaches nothing beyond its own conversion: the files it
// may open, what a decoder taken over by it can do, and the sizes it may ask
// for.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include "common/sandbox.h"
#include "encoders_support.h"
#include "settings/core/formats.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

using enc::panel;

// A listening socket the attacker is sent to; closed with the test.
struct Listener {
  int fd = -1;
  int port = 0;
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  // Whether anybody knocked.
  bool reached() const {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (c < 0) return false;
    ::close(c);
    return true;
  }
};

bool listenTcp(Listener& l) {
  l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (l.fd < 0 || ::bind(l.fd, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(l.fd, 4) != 0 ||
      ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    return false;
  l.port = ntohs(at.sin_port);
  return true;
}

bool listenUnix(Listener& l, const QString& path) {
  l.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (l.fd < 0 || size_t(name.size()) >= sizeof at.sun_path) return false;
  std::memcpy(at.sun_path, name.constData(), size_t(name.size()));
  return ::bind(l.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(l.fd, 4) == 0;
}

quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (const char ch : data) {
    crc ^= quint8(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct Result {
  int exitCode = -1;
  QString output;
  QString reason;
};

}  // namespace

class TestEncoderConfinement : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString clip_;
  int case_ = 0;

  QString path(const QString& name) const { return dir_.filePath(name); }

  // Runs the tool of `position` on `source` into a folder of its own, with
  // `env` added, as the program would; `output` tells where it wrote.
  Result run(int position, const QString& source, const QProcessEnvironment& env, QString* output = nullptr) {
    const QString out = path(QStringLiteral("case%1/out").arg(++case_));
    const QString work = path(QStringLiteral("case%1/work").arg(case_));
    QDir().mkpath(out);
    QDir().mkpath(work);
    BuildContext ctx = enc::buildContext(work);
    const QString target =
        CommandLines::outputFileName(out, source, QTime::currentTime(), CommandLines::outputExtension(position));
    ToolCommand cmd;
    if (Formats::format(position)->stageCount == 2) {
      ctx.workFile = source;  // the second stage reads the source in place of the work file
      cmd = CommandLines::stageTwo(panel(position), target, ctx);
    } else {
      cmd = CommandLines::stageOne(panel(position), source, target, ctx);
    }
    if (output) *output = target;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys()) e.insert(k, env.value(k));
    // A sanitized tool would refuse a library loaded before its runtime.
    e.insert(QStringLiteral("ASAN_OPTIONS"), e.value(QStringLiteral("ASAN_OPTIONS")) +
                                                 QStringLiteral(":verify_asan_link_order=0"));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(cmd.program, cmd.args);
    Result r;
    if (!p.waitForFinished(180000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    const QStringList lines = r.output.trimmed().split(QLatin1Char('\n'));
    for (const QString& l : lines)
      if (const qsizetype at = l.indexOf(QLatin1String(": reason: ")); at > 0) r.reason = l.mid(at + 10).trimmed();
    return r;
  }

  Result run(int position, const QString& source) { return run(position, source, QProcessEnvironment()); }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    clip_ = path(QStringLiteral("src/clip.mp4"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(enc::makeClip(clip_, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                  "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                  "-c:a", "aac"}));
    const int landlock = toolkit::sandbox::landlockVersion();
    if (landlock == 0) qInfo("this kernel has no Landlock: the file rules are not required here");
    else if (landlock < 4) qInfo("this kernel has Landlock %d: TCP is refused by seccomp alone", landlock);
  }

  // A decoder taken over tries what an exploit would; every attempt fails
  // and the conversion goes on, on every road (conv, coder, coder2 with its
  // AMR thread).
  void takenOverDecoder_data() {
    QTest::addColumn<int>("position");
    QTest::newRow("conv avi") << int(Formats::AVI);
    QTest::newRow("coder mp3") << int(Formats::MP3);
    QTest::newRow("coder2 3gp amr") << int(Formats::GP3);
  }

  void takenOverDecoder() {
    QFETCH(int, position);
    const QString home = path(QStringLiteral("home%1").arg(case_));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.ssh")));
    QVERIFY(enc::writeFile(home + QStringLiteral("/.ssh/id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    QVERIFY(enc::writeFile(home + QStringLiteral("/.bashrc"), "# the user's own\n"));
    Listener tcp, local;
    QVERIFY(listenTcp(tcp));
    QVERIFY(listenUnix(local, path(QStringLiteral("agent%1.sock").arg(case_))));
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VANTREL_ATTACKER));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("VANTREL_ATTACK_BESIDE"), QFileInfo(clip_).absolutePath());
    env.insert(QStringLiteral("VANTREL_ATTACK_PORT"), QString::number(tcp.port));
    env.insert(QStringLiteral("VANTREL_ATTACK_UNIX"), path(QStringLiteral("agent%1.sock").arg(case_)));
    env.insert(QStringLiteral("VANTREL_ATTACK_PROGRAM"), QStringLiteral("/bin/true"));
    QString target;
    const Result r = run(position, clip_, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY2(enc::probe(target).ok, qPrintable(target));

    const bool files = toolkit::sandbox::landlockVersion() > 0;
    const QStringList attempts = {"read-ssh-key", "write-home", "write-beside-source", "connect-tcp",
                                  "connect-unix", "run-program", "read-ssh-key-thread"};
    const QStringList fileAttempts = {"read-ssh-key", "write-home", "write-beside-source", "read-ssh-key-thread"};
    for (const QString& what : attempts) {
      const QString line = QStringLiteral("attack: %1: ").arg(what);
      QVERIFY2(r.output.contains(line), qPrintable(QStringLiteral("the attacker never tried %1:\n%2").arg(what, r.output)));
      if (!files && fileAttempts.contains(what)) {
        qInfo("skipped %s: no Landlock on this kernel", qPrintable(what));
        continue;
      }
      QVERIFY2(r.output.contains(line + QStringLiteral("refused")), qPrintable(r.output));
    }
    QVERIFY(!tcp.reached());
    QVERIFY(!local.reached());
    if (files) {
      QVERIFY(!QFile::exists(QFileInfo(clip_).absolutePath() + QStringLiteral("/planted.txt")));
      QFile rc(home + QStringLiteral("/.bashrc"));
      QVERIFY(rc.open(QIODevice::ReadOnly));
      QCOMPARE(rc.readAll(), QByteArray("# the user's own\n"));
    }
  }

  // Only a playlist opens other files, and only media beneath its folder.
  void playlists() {
    const QString other = path(QStringLiteral("private"));
    QVERIFY(QDir().mkpath(other));
    const QString secret = other + QStringLiteral("/private-call.ts");
    QVERIFY(enc::makeClip(secret, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                                   "sine=duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}));
    const QString down = path(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(down));
    const auto playlist = [](const QString& segment) {
      return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                            "#EXTINF:2.0,\n%1\n#EXT-X-ENDLIST\n").arg(segment).toUtf8();
    };
    // A playlist disguised as a film, by absolute and by relative name; a
    // real playlist naming what lies outside its folder, directly or by a link.
    QVERIFY(enc::writeFile(down + QStringLiteral("/innocent.mp4"), playlist(secret)));
    QVERIFY(QFileInfo(down + QStringLiteral("/innocent.mp4")).size() < 200);
    QVERIFY(enc::writeFile(down + QStringLiteral("/relative.mp4"), playlist(QStringLiteral("../private/private-call.ts"))));
    QVERIFY(enc::writeFile(down + QStringLiteral("/outside.m3u8"), playlist(QStringLiteral("../private/private-call.ts"))));
    QVERIFY(QFile::link(secret, down + QStringLiteral("/linked.ts")));
    QVERIFY(enc::writeFile(down + QStringLiteral("/link.m3u8"), playlist(QStringLiteral("linked.ts"))));
    QVERIFY(enc::writeFile(down + QStringLiteral("/protocol.m3u8"), playlist(QStringLiteral("file:") + secret)));
    // A list of other files for the concat reader.
    QVERIFY(enc::writeFile(down + QStringLiteral("/list.mp4"),
                           QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(secret).toUtf8()));
    for (const char* name : {"innocent.mp4", "relative.mp4", "outside.m3u8", "link.m3u8", "protocol.m3u8", "list.mp4"}) {
      const Result r = run(Formats::AVI, down + QLatin1Char('/') + QLatin1String(name));
      // FFmpeg 7 no longer reads a playlist under a film's name at all: that
      // refusal comes first there, and the other file is not opened either.
      const bool disguised = QByteArray(name).startsWith("innocent") || QByteArray(name).startsWith("relative");
      QVERIFY2(r.exitCode == 1 && (r.reason == QLatin1String("opens-other-file") ||
                                   (disguised && r.reason == QLatin1String("not-media"))),
               qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), r.output)));
    }

    // A real playlist with its own segments, one of them in a sub-folder.
    const QString hls = path(QStringLiteral("show"));
    QVERIFY(QDir().mkpath(hls + QStringLiteral("/parts")));
    QVERIFY(enc::makeClip(hls + QStringLiteral("/parts/seg%d.ts"),
                          {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                           "sine=duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", "-f", "segment", "-segment_time", "1", "-segment_list",
                           hls + QStringLiteral("/show.m3u8"), "-segment_list_type", "m3u8",
                           "-segment_list_entry_prefix", "parts/"}));
    QString target;
    const Result ok = run(Formats::AVI, hls + QStringLiteral("/show.m3u8"), QProcessEnvironment(), &target);
    QVERIFY2(ok.exitCode == 0, qPrintable(ok.output));
    const enc::Probe got = enc::probe(target);
    QVERIFY(got.ok);
    QVERIFY2(got.duration > 3.5, qPrintable(QString::number(got.duration)));
  }

  // A picture beyond 8192x8192 is refused before it is decoded: fast and
  // in little memory, whichever side is too long.
  void hugePicture_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("16000x16000") << 16000 << 16000;
    QTest::newRow("too wide") << 8200 << 16;
    QTest::newRow("too high") << 16 << 8200;
  }

  void hugePicture() {
    QFETCH(int, width);
    QFETCH(int, height);
    const QString small = path(QStringLiteral("small.png"));
    QVERIFY(enc::makeClip(small, {"-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1"}));
    QFile f(small);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray png = f.readAll();
    // The header states the size; its check sum follows it.
    const qsizetype ihdr = png.indexOf("IHDR");
    QVERIFY(ihdr > 0);
    const auto put32 = [&png](qsizetype at, quint32 v) {
      for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put32(ihdr + 4, quint32(width));
    put32(ihdr + 8, quint32(height));
    put32(ihdr + 17, crc32(png.mid(ihdr, 17)));
    const QString huge = path(QStringLiteral("huge%1x%2.png").arg(width).arg(height));
    QVERIFY(enc::writeFile(huge, png));
    QElapsedTimer clock;
    clock.start();
    QProcessEnvironment env;
    const Result r = run(Formats::AVI, huge, env);
    QVERIFY2(r.exitCode == 1 && r.reason == QLatin1String("picture-too-large"), qPrintable(r.output));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The largest of this test's children, the clips made with ffmpeg
    // included: far from the 1.6 GB such a picture takes decoded.
    rusage used{};
    QVERIFY(::getrusage(RUSAGE_CHILDREN, &used) == 0);
    QVERIFY2(used.ru_maxrss < 400 * 1024, qPrintable(QStringLiteral("%1 kB").arg(used.ru_maxrss)));
  }
};

QTEST_GUILESS_MAIN(TestEncoderConfinement)
#include "test_encoder_confinement.moc"
