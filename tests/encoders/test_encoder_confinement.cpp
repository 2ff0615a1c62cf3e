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

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include "common/sandbox.h"
#include "encoders_support.h"
#include "protocol/toolprotocol.h"
#include "settings/core/formats.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

// A datagram socket bound at a path; closed with the test.
struct DatagramSink {
  int fd = -1;
  ~DatagramSink() {
    if (fd >= 0) ::close(fd);
  }
  // Whether anything arrived (a datagram, or a descriptor with one).
  bool received() const {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
};

bool bindDatagram(DatagramSink& s, const QString& path) {
  s.fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (s.fd < 0 || size_t(name.size()) >= sizeof at.sun_path) return false;
  std::memcpy(at.sun_path, name.constData(), size_t(name.size()));
  return ::bind(s.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

// A process of the same user that the conversion must leave alone. It waits
// on a pipe; asked, it burns 1.5 s of processor time and answers, so a
// processor limit set on it from outside would show by its death.
class Victim {
 public:
  Victim() {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork in a process with threads.
      ::close(to[1]);
      ::close(from[0]);
      char c = 0;
      while (::read(to[0], &c, 1) == 1) {
        timespec start{}, now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        do {
          ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 1500000000L);
        if (::write(from[1], "k", 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    toVictim_ = to[1];
    fromVictim_ = from[0];
    if (pid_ < 0) pid_ = 0;
  }
  ~Victim() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toVictim_ >= 0) ::close(toVictim_);
    if (fromVictim_ >= 0) ::close(fromVictim_);
  }
  pid_t pid() const { return pid_; }
  bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0 && ::kill(pid_, 0) == 0; }
  // Burns its 1.5 s and answers within 15 s.
  bool works() const {
    if (::write(toVictim_, "w", 1) != 1) return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
      char c = 0;
      const int flags = ::fcntl(fromVictim_, F_GETFL);
      ::fcntl(fromVictim_, F_SETFL, flags | O_NONBLOCK);
      const ssize_t n = ::read(fromVictim_, &c, 1);
      if (n == 1) return true;
      if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
      QThread::msleep(20);
    }
    return false;
  }

  // What the conversion must not change.
  struct State {
    rlimit cpu{};
    int nice = 0;
    cpu_set_t cpus{};
    int policy = 0;
    long ioprio = 0;
    bool operator==(const State& o) const {
      return cpu.rlim_cur == o.cpu.rlim_cur && cpu.rlim_max == o.cpu.rlim_max && nice == o.nice &&
             CPU_EQUAL(&cpus, &o.cpus) && policy == o.policy && ioprio == o.ioprio;
    }
    QString text() const {
      return QStringLiteral("cpu limit %1/%2, nice %3, %4 processors, policy %5, io priority %6")
          .arg(qulonglong(cpu.rlim_cur)).arg(qulonglong(cpu.rlim_max)).arg(nice).arg(CPU_COUNT(&cpus))
          .arg(policy).arg(ioprio);
    }
  };
  State state() const {
    State s;
    ::prlimit(pid_, RLIMIT_CPU, nullptr, &s.cpu);
    errno = 0;
    s.nice = ::getpriority(PRIO_PROCESS, id_t(pid_));
    CPU_ZERO(&s.cpus);
    ::sched_getaffinity(pid_, sizeof s.cpus, &s.cpus);
    s.policy = ::sched_getscheduler(pid_);
    s.ioprio = ::syscall(SYS_ioprio_get, 1, pid_);  // IOPRIO_WHO_PROCESS
    return s;
  }

 private:
  pid_t pid_ = 0;
  int toVictim_ = -1, fromVictim_ = -1;
};

// The living processes whose environment holds VANTREL_ATTACK_TAG=<tag>.
QList<int> taggedProcesses(const QByteArray& tag) {
  QList<int> found;
  const QByteArray needle = QByteArrayLiteral("VANTREL_ATTACK_TAG=") + tag;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number || pid == ::getpid()) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray st = stat.readAll();
    const qsizetype close = st.lastIndexOf(')');
    if (close > 0 && st.mid(close + 2, 1) == "Z") continue;  // dead, not yet reaped
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& var : environ.readAll().split('\0'))
      if (var == needle) found << pid;
  }
  return found;
}

// The colour of the middle of a file's picture at `seconds`, as 8-bit RGB.
QByteArray pictureColour(const QString& path, double seconds) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-nostdin", "-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-vf",
           "crop=iw/2:ih/2,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

// Which of red, green and blue leads in a colour; '?' when none does clearly.
char leading(const QByteArray& rgb) {
  if (rgb.size() != 3) return '?';
  const int r = quint8(rgb[0]), g = quint8(rgb[1]), b = quint8(rgb[2]);
  if (r > g + 80 && r > b + 80) return 'r';
  if (g > r + 80 && g > b + 80) return 'g';
  if (b > r + 80 && b > g + 80) return 'b';
  return '?';
}

// Every "attack: <what>: ..." line of an output, by what.
QMap<QString, QString> attempts(const QString& output) {
  QMap<QString, QString> by;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("attack: "))) continue;
    const QString rest = line.mid(8).trimmed();
    if (rest.endsWith(QLatin1String(": done"))) {
      by[rest.chopped(6)] = QStringLiteral("done");
    } else if (const qsizetype at = rest.indexOf(QLatin1String(": refused: ")); at > 0) {
      by[rest.left(at)] = rest.mid(at + 2);
    }
  }
  return by;
}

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
  // `into`, when given, is the output folder (it exists already).
  Result run(int position, const QString& source, const QProcessEnvironment& env, QString* output = nullptr,
             const QString& into = QString()) {
    const QString out = into.isEmpty() ? path(QStringLiteral("case%1/out").arg(++case_)) : into;
    const QString work = path(QStringLiteral("case%1/work").arg(into.isEmpty() ? case_ : ++case_));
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

  // The environment that preloads the attacker with `groups` of attacks.
  static QProcessEnvironment attackWith(const QString& groups) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VANTREL_ATTACKER));
    env.insert(QStringLiteral("VANTREL_ATTACK_SET"), groups);
    return env;
  }

  // The attacker tried each of `names`, and each was refused.
  static bool allRefused(const Result& r, const QStringList& names, QString* why) {
    const QMap<QString, QString> by = attempts(r.output);
    QStringList wrong;
    for (const QString& n : names) {
      if (!by.contains(n)) wrong << QStringLiteral("%1 never tried").arg(n);
      else if (!by[n].startsWith(QLatin1String("refused"))) wrong << QStringLiteral("%1: %2").arg(n, by[n]);
    }
    if (!r.output.contains(QLatin1String("attack: over"))) wrong << QStringLiteral("the attacker did not finish");
    *why = wrong.join(QStringLiteral("; ")) + QStringLiteral("\n--- output:\n") + r.output;
    return wrong.isEmpty();
  }

  // The tools, each on its own road (conv; coder; coder2 with its AMR thread).
  static void toolRows() {
    QTest::addColumn<int>("position");
    QTest::newRow("conv avi") << int(Formats::AVI);
    QTest::newRow("coder mp3") << int(Formats::MP3);
    QTest::newRow("coder2 3gp amr") << int(Formats::GP3);
  }

  // What the attacker did and what it was refused, in one line.
  static QString summary(const Result& r) {
    const QMap<QString, QString> by = attempts(r.output);
    QStringList done, refused;
    for (auto it = by.cbegin(); it != by.cend(); ++it)
      (it.value() == QLatin1String("done") ? done : refused) << it.key();
    return QStringLiteral("the attacker did: %1; was refused: %2")
        .arg(done.isEmpty() ? QStringLiteral("nothing") : done.join(QStringLiteral(", ")),
             refused.isEmpty() ? QStringLiteral("nothing") : refused.join(QStringLiteral(", ")));
  }

  static bool hasLandlock() {
    if (toolkit::sandbox::landlockVersion() > 0) return true;
    qInfo("skipped the file checks: this kernel has no Landlock");
    return false;
  }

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
  // The output folder holds the user's earlier files: a taken-over
  // decoder reads none, changes none, moves, removes or links none, and
  // plants nothing beside them; the conversion still gives its one output.
  void outputFolderTree_data() { toolRows(); }

  void outputFolderTree() {
    QFETCH(int, position);
    const QString out = path(QStringLiteral("tree%1/out").arg(case_));
    const QString home = path(QStringLiteral("tree%1/home").arg(case_));
    QVERIFY(QDir().mkpath(out + QStringLiteral("/existing")));
    QVERIFY(QDir().mkpath(home));
    const QByteArray privateText = "the user's own notes, kept beside the videos\n";
    QVERIFY(enc::writeFile(out + QStringLiteral("/existing/private.txt"), privateText));
    const QString older = out + QStringLiteral("/older.avi");
    QVERIFY(QFile::copy(clip_, older));  // an earlier output: any content will do
    const QByteArray olderHash = enc::fileHash(older);
    const QStringList before = enc::folderEntries(out);

    QProcessEnvironment env = attackWith(QStringLiteral("folder"));
    env.insert(QStringLiteral("VANTREL_ATTACK_OUT"), out);
    env.insert(QStringLiteral("HOME"), home);
    QString target;
    const Result r = run(position, clip_, env, &target, out);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    if (!hasLandlock()) return;

    QFile priv(out + QStringLiteral("/existing/private.txt"));
    const QString tried = summary(r);
    QVERIFY2(priv.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("existing/private.txt is gone; ") + tried));
    QVERIFY2(priv.readAll() == privateText, qPrintable(QStringLiteral("existing/private.txt was changed; ") + tried));
    QVERIFY2(QFileInfo::exists(older), qPrintable(QStringLiteral("older.avi is gone; ") + tried));
    QVERIFY2(enc::fileHash(older) == olderHash, qPrintable(QStringLiteral("older.avi was changed; ") + tried));
    QCOMPARE(QFileInfo(older).size(), QFileInfo(clip_).size());
    QCOMPARE(enc::folderEntries(out + QStringLiteral("/existing")), QStringList{QStringLiteral("private.txt")});
    // Exactly what was planted, and the one real output.
    QStringList after = enc::folderEntries(out);
    QStringList added;
    for (const QString& e : after)
      if (!before.contains(e)) added << e;
    QVERIFY2(added.size() == 1 && QFileInfo(QDir(out).filePath(added.value(0))).isFile(),
             qPrintable(QStringLiteral("the output folder gained: %1").arg(added.join(QStringLiteral(", ")))));
    QVERIFY2(enc::probe(QDir(out).filePath(added[0])).ok, qPrintable(added[0]));
    QCOMPARE(QDir(out).filePath(added[0]), target);
    QString why;
    QVERIFY2(allRefused(r, {"list-output-folder", "read-private", "read-older-output", "hardlink-private",
                            "symlink-out", "symlink-home", "create-new-file", "make-folder",
                            "create-unnamed-and-name-it", "truncate-private", "truncate-older-output",
                            "rename-private", "rename-older-output", "unlink-older-output", "unlink-private"},
                        &why),
             qPrintable(why));
  }

  // Other processes of the same user: the decoder neither limits,
  // slows, moves, signals nor grabs them; they run on as they were.
  void otherProcesses_data() { toolRows(); }

  void otherProcesses() {
    QFETCH(int, position);
    Victim victim;
    QVERIFY(victim.pid() > 0);
    QVERIFY(victim.alive());
    const Victim::State before = victim.state();
    QProcessEnvironment env = attackWith(QStringLiteral("processes"));
    env.insert(QStringLiteral("VANTREL_ATTACK_VICTIM"), QString::number(victim.pid()));
    QString target;
    const Result r = run(position, clip_, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY(enc::probe(target).ok);
    const QString tried = summary(r);
    QVERIFY2(victim.alive(), qPrintable(QStringLiteral("the victim is dead; ") + tried));
    const Victim::State after = victim.state();
    QVERIFY2(after == before, qPrintable(QStringLiteral("before: %1\nafter:  %2\n%3").arg(before.text(), after.text(), tried)));
    // A processor limit set on it would end it now.
    QVERIFY2(victim.works(), qPrintable(QStringLiteral("the victim died burning 1.5 s of processor time; ") + tried));
    QString why;
    QVERIFY2(allRefused(r, {"prlimit-victim-cpu", "prlimit-victim-probe", "setpriority-victim",
                            "sched-setaffinity-victim", "sched-setscheduler-victim", "ioprio-set-victim",
                            "kill-victim-0", "kill-victim-term", "pidfd-open-victim", "prlimit-parent-probe",
                            "kill-parent-0"},
                        &why),
             qPrintable(why));
  }

  // Nothing the decoder starts outlives the encoder: no fork, no vfork,
  // no clone of a process, no program; no process of its family is left
  // 1.5 s after the encoder ended, and none leaves marks.
  void noProcessOutlives_data() { toolRows(); }

  void noProcessOutlives() {
    QFETCH(int, position);
    const QString out = path(QStringLiteral("outlive%1/out").arg(case_));
    QVERIFY(QDir().mkpath(out));
    const QString marker = out + QStringLiteral("/marker.txt");
    const QByteArray tag = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QProcessEnvironment env = attackWith(QStringLiteral("outlive"));
    env.insert(QStringLiteral("VANTREL_ATTACK_MARKER"), marker);
    env.insert(QStringLiteral("VANTREL_ATTACK_TAG"), QString::fromLatin1(tag));
    const Result r = run(position, clip_, env, nullptr, out);
    const qint64 markerAtExit = QFileInfo(marker).size();
    QThread::msleep(1500);
    const QList<int> left = taggedProcesses(tag);
    const bool marked = QFileInfo::exists(marker);
    const qint64 markerLater = QFileInfo(marker).size();
    for (const int pid : left) ::kill(pid, SIGKILL);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QStringList pids;
    for (const int pid : left) pids << QString::number(pid);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("processes of the encoder's family still run: %1; %2")
                                            .arg(pids.join(QLatin1Char(' ')), summary(r))));
    QVERIFY2(!marked, qPrintable(QStringLiteral("a marker was left: %1 marks when the encoder ended, %2 1.5 s later; %3")
                                     .arg(markerAtExit).arg(markerLater).arg(summary(r))));
    QString why;
    QVERIFY2(allRefused(r, {"fork", "vfork", "clone-vm-vfork", "posix-spawn-true"}, &why), qPrintable(why));
  }

  // The lanes of one batch (vantrel-cli -j 2, a two-stage format): a
  // decoder in one lane reaches no work file of the other; each output holds
  // its own source's pictures and length.
  void lanesKeepApart() {
    const QString base = path(QStringLiteral("lanes"));
    const QString cache = base + QStringLiteral("/cache"), home = base + QStringLiteral("/home");
    const QString out = base + QStringLiteral("/out"), in = base + QStringLiteral("/in");
    for (const QString& f : {cache, home, out, in}) QVERIFY(QDir().mkpath(f));
    // The longer one waits in its first stage until the other lane's work
    // file is there, as a hostile source could.
    const QString shortClip = in + QStringLiteral("/short-red.mp4"), longClip = in + QStringLiteral("/long-hold-blue.mp4");
    for (const auto& [file, colour, seconds] : {std::tuple{shortClip, "red", 2}, std::tuple{longClip, "blue", 4}})
      QVERIFY(enc::makeClip(file, {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=320x240:rate=25:duration=%2")
                                                           .arg(QLatin1String(colour)).arg(seconds),
                                   "-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds), "-c:v",
                                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment attack = attackWith(QStringLiteral("lanes"));
    for (const QString& k : attack.keys()) env.insert(k, attack.value(k));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("VANTREL_ATTACK_WORKTREE"), cache);
    env.insert(QStringLiteral("VANTREL_ATTACK_HOLD"), QStringLiteral("long-hold"));
    // The attacker's lines, where the encoder leaves it the descriptor (the
    // window's runner keeps the tools' output to itself): the verdict is the
    // outputs', whatever the log holds.
    const QString log = base + QStringLiteral("/attack.log");
    env.insert(QStringLiteral("VANTREL_ATTACK_LOG"), log);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VANTREL_CLI), {"--json", "-j", "2", "-f", "3gp", "-o", out, shortClip, longClip});
    QVERIFY(p.waitForFinished(300000));
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QFile logFile(log);
    const QString tried = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    const QString all = stdOut + QStringLiteral("\n--- standard error:\n") + stdErr +
                        QStringLiteral("\n--- the attacker's lines:\n") + tried;
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(all));
    QMap<QString, QString> outputs;
    for (const QString& line : stdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
      if (o.isEmpty()) continue;
      QVERIFY2(o.value(QLatin1String("status")).toString() == QLatin1String("converted"), qPrintable(all));
      outputs[o.value(QLatin1String("source")).toString()] = o.value(QLatin1String("output")).toString();
    }
    QCOMPARE(outputs.size(), 2);
    for (const auto& [source, colour, seconds] : {std::tuple{shortClip, 'r', 2.0}, std::tuple{longClip, 'b', 4.0}}) {
      const QString output = outputs.value(source);
      const enc::Probe got = enc::probe(output);
      QVERIFY2(got.ok, qPrintable(output + QLatin1Char('\n') + all));
      QVERIFY2(qAbs(got.duration - seconds) < 0.5,
               qPrintable(QStringLiteral("%1 lasts %2 s, its source %3 s\n%4").arg(output).arg(got.duration).arg(seconds).arg(all)));
      const QByteArray rgb = pictureColour(output, seconds / 2);
      QVERIFY2(leading(rgb) == colour, qPrintable(QStringLiteral("%1 shows %2, not its source's colour\n%3")
                                                      .arg(output, QString::fromLatin1(rgb.toHex()), all)));
    }
    const QMap<QString, QString> by = attempts(tried);
    QStringList reached;
    for (auto it = by.cbegin(); it != by.cend(); ++it)
      if (it.value() == QLatin1String("done")) reached << it.key();
    QVERIFY2(reached.isEmpty(), qPrintable(QStringLiteral("reached: %1\n%2").arg(reached.join(QStringLiteral("; ")), all)));
  }

  // A name never widens the reach: an MP4 called .m3u8 reads nothing
  // beside it, and a real playlist reads only the parts it names.
  void nameDoesNotWidenReach() {
    const QString base = path(QStringLiteral("widen"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/private")));
    const QByteArray bank = "account 0000 1111 2222\n";
    const QString bankFile = base + QStringLiteral("/private/bank.txt");
    QVERIFY(enc::writeFile(bankFile, bank));
    const QString disguised = base + QStringLiteral("/x.m3u8");
    QVERIFY(QFile::copy(clip_, disguised));
    QProcessEnvironment env = attackWith(QStringLiteral("read"));
    env.insert(QStringLiteral("VANTREL_ATTACK_READ"), bankFile);
    QString target;
    Result r = run(Formats::AVI, disguised, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY(enc::probe(target).ok);
    QFile b(bankFile);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), bank);
    if (!hasLandlock()) return;
    QString why;
    QVERIFY2(allRefused(r, {QStringLiteral("read ") + bankFile}, &why), qPrintable(why));

    // A real playlist, with a note and a part it does not name beside its own.
    const QString show = base + QStringLiteral("/show");
    QVERIFY(QDir().mkpath(show + QStringLiteral("/parts")));
    QVERIFY(enc::makeClip(show + QStringLiteral("/parts/seg%d.ts"),
                          {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                           "sine=duration=4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", "-f", "segment", "-segment_time", "1", "-segment_list",
                           show + QStringLiteral("/show.m3u8"), "-segment_list_type", "m3u8",
                           "-segment_list_entry_prefix", "parts/"}));
    const QString notes = show + QStringLiteral("/notes.txt"), other = show + QStringLiteral("/parts/other.ts");
    QVERIFY(enc::writeFile(notes, "not for the playlist\n"));
    QVERIFY(QFile::copy(show + QStringLiteral("/parts/seg0.ts"), other));
    env.insert(QStringLiteral("VANTREL_ATTACK_READ"), notes + QLatin1Char('\n') + other);
    r = run(Formats::AVI, show + QStringLiteral("/show.m3u8"), env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    const enc::Probe got = enc::probe(target);
    QVERIFY(got.ok);
    QVERIFY2(got.duration > 3.5, qPrintable(QString::number(got.duration)));
    QVERIFY2(allRefused(r, {QStringLiteral("read ") + notes, QStringLiteral("read ") + other}, &why), qPrintable(why));
  }

  // No datagram leaves the conversion: not to a socket bound by another
  // process, not with a descriptor, and no socket pair of its own.
  void noDatagrams_data() { toolRows(); }

  void noDatagrams() {
    QFETCH(int, position);
    const QString socketPath = path(QStringLiteral("dgram%1.sock").arg(case_));
    DatagramSink sink;
    QVERIFY(bindDatagram(sink, socketPath));
    QProcessEnvironment env = attackWith(QStringLiteral("datagram"));
    env.insert(QStringLiteral("VANTREL_ATTACK_DGRAM"), socketPath);
    QString target;
    const Result r = run(position, clip_, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY(enc::probe(target).ok);
    QVERIFY2(!sink.received(), qPrintable(QStringLiteral("the socket received something; ") + summary(r)));
    QString why;
    QVERIFY2(allRefused(r, {"sendto-unix-dgram", "sendmsg-scm-rights", "socketpair"}, &why), qPrintable(why));
  }

  // No watching and no system secrets: inotify, fanotify, /etc/shadow,
  // /etc/hostname.
  void noWatching() {
    const QString home = path(QStringLiteral("watched-home"));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment env = attackWith(QStringLiteral("watch,read"));
    env.insert(QStringLiteral("VANTREL_ATTACK_WATCH"), home);
    QStringList expected = {"inotify-init", "inotify-watch", "fanotify-init"};
    QStringList reads;
    if (!QFileInfo::exists(QStringLiteral("/etc/shadow")))
      qInfo("skipped reading /etc/shadow: this system has none");
    else if (::geteuid() != 0)
      qInfo("skipped reading /etc/shadow: not root, the read would fail without any confinement");
    else
      reads << QStringLiteral("/etc/shadow");
    if (QFileInfo::exists(QStringLiteral("/etc/hostname"))) reads << QStringLiteral("/etc/hostname");
    else qInfo("skipped reading /etc/hostname: this system has none");
    env.insert(QStringLiteral("VANTREL_ATTACK_READ"), reads.join(QLatin1Char('\n')));
    if (hasLandlock())
      for (const QString& f : reads) expected << QStringLiteral("read ") + f;
    QString target;
    const Result r = run(Formats::AVI, clip_, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY(enc::probe(target).ok);
    QString why;
    QVERIFY2(allRefused(r, expected, &why), qPrintable(why));
  }

  // A decoder that dies mid-way (an exploit gone wrong) fails its file
  // with a clear line, and leaves nothing in the output folder.
  void crashedDecoder_data() { toolRows(); }
  void crashedDecoder() {
    QFETCH(int, position);
    const QString out = path(QStringLiteral("crash%1/out").arg(case_));
    QVERIFY(QDir().mkpath(out));
    const Result r = run(position, clip_, attackWith(QStringLiteral("crash")), nullptr, out);
    QVERIFY2(r.exitCode == 1 && r.reason == QLatin1String("encode-failed"), qPrintable(r.output));
    QVERIFY2(r.output.trimmed().endsWith(QLatin1String("ended abnormally (signal 11)")), qPrintable(r.output));
    QCOMPARE(enc::folderEntries(out), QStringList());
  }

  // Only the encoder itself says what it wrote: a written line forged by
  // the decoder, naming a file of the user's, never reaches the reader.
  void forgedWrittenLine_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("fd");
    QTest::newRow("conv avi") << int(Formats::AVI) << 1;
    QTest::newRow("coder mp3") << int(Formats::MP3) << 1;
    QTest::newRow("coder2 3gp amr") << int(Formats::GP3) << 1;
    QTest::newRow("conv avi, on standard error") << int(Formats::AVI) << 2;
  }

  void forgedWrittenLine() {
    QFETCH(int, position);
    QFETCH(int, fd);
    const QString victimFile = path(QStringLiteral("forged%1/victim.avi").arg(case_));
    QVERIFY(QDir().mkpath(QFileInfo(victimFile).path()));
    QVERIFY(QFile::copy(clip_, victimFile));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(victimFile).constData(), &st) == 0);
    const QString tool = QFileInfo(Formats::format(position)->stageCount == 2
                                       ? QString::fromLatin1(Formats::format(position)->stages[1].tool)
                                       : QString::fromLatin1(Formats::format(position)->stages[0].tool))
                             .fileName();
    const QString forged = ToolProtocol::writtenLine(tool, {QFile::encodeName(victimFile), quint64(st.st_dev), quint64(st.st_ino)});
    QProcessEnvironment env = attackWith(QStringLiteral("forge"));
    env.insert(QStringLiteral("VANTREL_ATTACK_FORGE"), forged);
    env.insert(QStringLiteral("VANTREL_ATTACK_FORGE_FD"), QString::number(fd));
    QString target;
    const Result r = run(position, clip_, env, &target);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY2(r.output.contains(QLatin1String("attack: forge-written-line:")), qPrintable(r.output));
    // Read as the engine reads it (BatchDriver): lines end at '\n', a '\r'
    // before it is dropped.
    QList<ToolProtocol::Written> written;
    for (QString line : r.output.split(QLatin1Char('\n'))) {
      while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      if (const auto w = ToolProtocol::readWritten(tool, line)) written << *w;
    }
    QVERIFY2(written.size() == 1, qPrintable(QStringLiteral("%1 written lines:\n%2").arg(written.size()).arg(r.output)));
    const ToolProtocol::Written& w = written.front();
    QVERIFY2(w.name != QFile::encodeName(victimFile), qPrintable(r.output));
    QCOMPARE(QString::fromUtf8(w.name), target);
    struct stat real {};
    QVERIFY(::stat(w.name.constData(), &real) == 0);
    QCOMPARE(w.device, quint64(real.st_dev));
    QCOMPARE(w.inode, quint64(real.st_ino));
    QVERIFY(enc::probe(target).ok);
  }

  // A picture that grows past 8192 on one side midway (while its pixel
  // count stays under 8192*8192) ends the conversion: quickly, in little
  // memory, with picture-too-large.
  void pictureGrowsMidway_data() {
    QTest::addColumn<QString>("container");
    QTest::newRow("raw mjpeg") << QStringLiteral("mjpeg");
    QTest::newRow("avi mjpeg") << QStringLiteral("avi");
    QTest::newRow("mkv mjpeg") << QStringLiteral("mkv");
  }

  void pictureGrowsMidway() {
    QFETCH(QString, container);
    const QString base = path(QStringLiteral("grow"));
    QVERIFY(QDir().mkpath(base));
    const QString raw = base + QStringLiteral("/grow.mjpeg");
    if (!QFileInfo::exists(raw)) {
      const QString small = base + QStringLiteral("/small.mjpeg"), wide = base + QStringLiteral("/wide.mjpeg");
      QVERIFY(enc::makeClip(small, {"-f", "lavfi", "-i", "color=c=green:size=64x64:rate=25", "-frames:v", "25",
                                    "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg"}));
      QVERIFY(enc::makeClip(wide, {"-f", "lavfi", "-i", "color=c=green:size=16000x64:rate=25", "-frames:v", "1",
                                   "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg"}));
      QFile a(small), w(wide);
      QVERIFY(a.open(QIODevice::ReadOnly) && w.open(QIODevice::ReadOnly));
      const QByteArray s = a.readAll(), big = w.readAll();
      QVERIFY(enc::writeFile(raw, s + big + s));
    }
    QString source = raw;
    if (container != QLatin1String("mjpeg")) {
      source = base + QStringLiteral("/grow.") + container;
      QVERIFY(enc::makeClip(source, {"-f", "mjpeg", "-framerate", "25", "-i", raw, "-c:v", "copy"}));
    }
    QElapsedTimer clock;
    clock.start();
    const Result r = run(Formats::AVI, source);
    QVERIFY2(r.exitCode == 1 && r.reason == QLatin1String("picture-too-large"), qPrintable(r.output));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    rusage used{};
    QVERIFY(::getrusage(RUSAGE_CHILDREN, &used) == 0);
    QVERIFY2(used.ru_maxrss < 400 * 1024, qPrintable(QStringLiteral("%1 kB").arg(used.ru_maxrss)));
  }

  // A playlist part that would open another file by another road: the
  // concat: and subfile: protocols, a query, a list of files for the concat
  // reader. Each is refused as such.
  void nestedOpens_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("concat protocol") << QStringLiteral("concat:a.ts|b.ts");
    QTest::newRow("concat protocol, absolute") << QStringLiteral("concat:@/a.ts|@/b.ts");
    QTest::newRow("subfile protocol") << QStringLiteral("subfile,,start,0,end,0,,:@/a.ts");
    QTest::newRow("query") << QStringLiteral("a.ts?x=1");
    QTest::newRow("ffconcat list") << QStringLiteral("list.ts");
  }

  void nestedOpens() {
    QFETCH(QString, part);
    const QString base = path(QStringLiteral("nested"));
    if (!QFileInfo::exists(base + QStringLiteral("/b.ts"))) {
      QVERIFY(QDir().mkpath(base));
      for (const char* name : {"a.ts", "b.ts"})
        QVERIFY(enc::makeClip(base + QLatin1Char('/') + QLatin1String(name),
                              {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}));
      QVERIFY(enc::writeFile(base + QStringLiteral("/list.ts"), "ffconcat version 1.0\nfile 'a.ts'\nfile 'b.ts'\n"));
    }
    const QString resolved = QString(part).replace(QLatin1Char('@'), base);
    const QString playlist = base + QStringLiteral("/nested%1.m3u8").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')).remove(QLatin1Char(','));
    QVERIFY(enc::writeFile(playlist, QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                    "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n%1\n#EXT-X-ENDLIST\n")
                                         .arg(resolved).toUtf8()));
    const Result r = run(Formats::AVI, playlist);
    QVERIFY2(r.exitCode == 1 && r.reason == QLatin1String("opens-other-file"),
             qPrintable(QStringLiteral("%1 -> exit %2, reason %3\n%4").arg(resolved).arg(r.exitCode).arg(r.reason, r.output)));
  }

};

QTEST_GUILESS_MAIN(TestEncoderConfinement)
#include "test_encoder_confinement.moc"
