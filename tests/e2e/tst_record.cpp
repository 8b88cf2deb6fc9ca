// The operator's record, through the real tool under the device simulator: the command
// line, and the record file after devices came, stayed, changed their answer, went and
// came back, failed, or sent hostile bytes.
#include "tests/e2e/run.h"
#include "tests/support/tablerows.h"
#include "tests/support/testmain.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

using namespace testsupport;

namespace {

#define HEADER "time,transport,where,identity,picture,licence,outcome\r\n"

// Each runs under the simulator, so that a tool that wrongly went on would find only
// emulated devices; it must end by itself long before the simulator would stop it, and
// without a display: no DISPLAY, no QT_QPA_PLATFORM.
struct CommandLineCase
{
    const char *arguments; // FILE is a file in a fresh folder, DIR that folder
    int exitCode;
    const char *says;   // on stdout for exit code 0, on stderr otherwise
    const char *before; // FILE's content before, and after (null: no FILE)
    bool held;          // another tool records into FILE
};
constexpr CommandLineCase commandLineCases[] = {
    {"--help", 0, "--record <FILE>", nullptr, false},
    {"--version", 0, "quorvane 1.10", nullptr, false},
    {"-platform offscreen --version", 0, "quorvane 1.10", nullptr, false},
    {"--bogus", 2, "Unknown option 'bogus'", nullptr, false},
    {"--record", 2, "Missing value after '--record'", nullptr, false},
    {"--record DIR", 2, "is a directory", nullptr, false},
    {"--record /dev/null", 2, "is not a regular file", nullptr, false},
    {"--record FILE --record FILE", 2, "more than once", nullptr, false},
    {"FILE", 2, "unexpected argument", nullptr, false},
    {"--record FILE", 2, "its first line is not \"time,", "name,age\r\nbob,3", false},
    {"--record FILE", 2, "in use by quorvane", HEADER, true},
    {"--help", 0, "--usb-id <VID:PID>", nullptr, false},
    {"--help", 0, "3e0b:0c02", nullptr, false}, // the last built-in USB ID
    {"--usb-id 3e0a", 2, "neither VID:PID", nullptr, false},
    {"--usb-id 3e0a:0c01 --usb-id 12345:1", 2, "'12345:1' is neither VID:PID", nullptr, false},
    {"--record-to postgresql://station:secret@localhost/quality", 2, "the URI carries a password", nullptr,
     false},
    {"--record-to postgresql://station@localhost/quality?password=secret", 2, "the URI carries a password",
     nullptr, false},
    {"--record-to postgresql://[::1/quality", 2, "--record-to: ", nullptr, false},
    {"--station line-3", 2, "--station is for --record-to", nullptr, false},
};
// A run with --record: the simulator's devices and for how long, the file before (null:
// its folder is missing until the tool has said it cannot write), and the file after,
// each line's time written as T; and the tool's other arguments, if any.
struct RecordCase
{
    const char *tag;
    const char *devices;
    int seconds;
    const char *before;
    const char *after;
    const char *arguments = nullptr;
};
constexpr RecordCase recordCases[] = {
    // First answer: a formula start, a comma, quotes, a line break, invalid UTF-8.
    {"serial answer changes once, hostile bytes",
     "--serial 0 --licence-hex 3d312b322c2271220d0a5afffe4142434445464748 "
     "--licence-hex 53522d323032362d303431352d313138373335434e",
     8, "",
     HEADER
     "T,serial,COM5 (USB Serial Device),990001011234567,LBL01,\"'=1+2,\"\"q\"\"\r\nZ\xef\xbf\xbd\xef\xbf\xbd"
     "ABCDEFGH\",shown\r\n"
     "T,serial,COM5 (USB Serial Device),990001011234567,LBL01,SR-2026-0415-118735CN,shown\r\n"},
    {"network device goes and comes back, folder missing at first",
     "--at9527 --unplug-after 4 --replug-after 4", 18, nullptr,
     HEADER "T,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"
            "T,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"},
    {"serial failure recorded once, earlier lines kept", "--serial 0 --fault error", 8, HEADER "earlier",
     HEADER "earlier\r\nT,serial,COM5 (USB Serial Device),990001011234567,,,指令接收失败！\r\n"},
    {"usb formula start", "--usb --usb-after 1 --licence @SUM(1+1)*cmd|'/C'!A0", 8, "",
     HEADER "T,usb,\"3,2\",,LBL17,'@SUM(1+1)*cmd|'/C'!A0,shown\r\n"},
    {"network key with a formula start", "--shell 192.168.2.1 --licence =HYPERLINK(\"x\",1)ABCD", 20, "",
     HEADER "T,tcp,192.168.2.1:3762,'=HYPER,,,(tcp)不支持此机型！\r\n"},
    // A USB device of an ID the tool does not know is queried only when given with --usb-id.
    {"usb device of a given ID", "--usb --usb-after 1 --usb-id 1d2e:4f50 --licence CMIIT-ID:2026GIVEN01X", 8,
     "", HEADER "T,usb,\"3,2\",,LBL17,CMIIT-ID:2026GIVEN01X,shown\r\n", "--usb-id 1d2e:4f50"},
    {"usb device of an unlisted ID", "--usb --usb-after 1 --usb-id 1d2e:4f50", 8, "", HEADER},
    {"serial device that never answers", "--serial 3 --fault silence", 16, HEADER,
     HEADER "T,serial,COM8 (USB-SERIAL CH340),,,,no answer\r\n"},
    // A crash left the last line without its end, or inside a quoted field.
    {"last line cut short is closed", "--at9527", 6, HEADER "T,tcp,192.168.0.1:9527,7001",
     HEADER
     "T,tcp,192.168.0.1:9527,7001\r\nT,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"},
    {"open quote is closed", "--at9527", 6, HEADER "T,usb,\"3,",
     HEADER "T,usb,\"3,\"\r\nT,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"},
};

// The fields of each line of a record, or nothing when a line is not whole (RFC 4180:
// quoted fields may hold commas, quotes doubled and line breaks).
std::optional<QList<QStringList>> readRecord(const QString &text)
{
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (quoted) {
            if (c == QLatin1Char('"') && text.mid(at + 1, 1) == QLatin1String("\""))
                field += text.at(++at);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (text.midRef(at, 2) == QLatin1String("\r\n")) {
            lines << (fields << field);
            fields.clear();
            field.clear();
            ++at;
        } else {
            field += c;
        }
    }
    if (quoted || !fields.isEmpty() || !field.isEmpty())
        return std::nullopt;
    return lines;
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::requirePrivateNetwork(); }

    void commandLine()
    {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        for (const CommandLineCase &row : commandLineCases) {
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("record.csv"));
            QFile before(file);
            QVERIFY(!row.before || (before.open(QIODevice::WriteOnly) && before.write(row.before) >= 0));
            before.close();
            const QStringList arguments = QString::fromLatin1(row.arguments)
                                              .replace(QLatin1String("FILE"), file)
                                              .replace(QLatin1String("DIR"), dir.path())
                                              .split(QLatin1Char(' '));
            std::unique_ptr<testsupport::Run> holder;
            if (row.held) {
                qputenv("QT_QPA_PLATFORM", platform);
                holder = std::make_unique<testsupport::Run>(
                    QStringLiteral("--shell 192.168.2.1 --quit-after 30"), arguments);
                QVERIFY(testsupport::waitFor([&] { return QFile::exists(file + QStringLiteral(".lock")); },
                                             20000));
            }
            qunsetenv("DISPLAY");
            qunsetenv("QT_QPA_PLATFORM");
            testsupport::Run run(QStringLiteral("--at9527 --quit-after 30"), arguments);
            QVERIFY2(run.process.waitForFinished(20000), row.arguments);
            const QByteArray out = run.read(row.exitCode == 0 ? "out" : "err");
            QVERIFY2(run.process.exitCode() == row.exitCode && out.contains(row.says),
                     qPrintable(QStringLiteral("%1: exit %2\n%3")
                                    .arg(QLatin1String(row.arguments))
                                    .arg(run.process.exitCode())
                                    .arg(QString::fromUtf8(out))));
            QVERIFY2(row.before ? before.open(QIODevice::ReadOnly) && before.readAll() == row.before
                                : !QFile::exists(file),
                     row.arguments);
        }
        qputenv("QT_QPA_PLATFORM", platform);
    }

    // The tool killed again and again in the middle of a stream of results (each a new
    // appearance, each shown while the simulator's stage is served): after every kill the
    // record is whole lines, what it held before is still there, and it holds every result
    // the simulator saw served, except perhaps the last one.
    void killedMidStream()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.csv"));
        QByteArray before;
        int servedInAll = 0;
        for (int kill = 0; kill < 20; ++kill) {
            testsupport::Run run(QStringLiteral("--scenario soak --rounds 5"),
                                 {QStringLiteral("--record"), path});
            const auto pid = [&] {
                const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(pid (\\d+)\\)"))
                                                          .match(QString::fromUtf8(run.read("out")));
                return match.hasMatch() ? match.captured(1).toInt() : 0;
            };
            QVERIFY(testsupport::waitFor([&] { return pid() > 0; }, 20000));
            // From before the first result to well into the stream, a different moment each time.
            QTest::qWait(1000 + kill * 300);
            QCOMPARE(::kill(pid(), SIGKILL), 0);
            QVERIFY(run.process.waitForFinished(20000));
            const int served = run.read("out").count(" served\n");

            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray after = file.readAll();
            QVERIFY2(after.startsWith(before), after.constData());
            const std::optional<QList<QStringList>> lines = readRecord(QString::fromUtf8(after));
            QVERIFY2(lines && !lines->isEmpty(), after.constData());
            QCOMPARE(lines->first().join(QLatin1Char(',')) + QLatin1String("\r\n"), QLatin1String(HEADER));
            for (const QStringList &fields : *lines)
                QVERIFY2(fields.size() == 7, qPrintable(fields.join(QLatin1Char('|'))));
            const int added = after.mid(before.size()).count("\r\n") - (before.isEmpty() ? 1 : 0);
            QVERIFY2(added >= served - 1,
                     qPrintable(QStringLiteral("kill %1: %2 lines for %3 results served")
                                    .arg(kill)
                                    .arg(added)
                                    .arg(served)));
            before = after;
            servedInAll += served;
        }
        // Kills in the middle of the stream, not before it.
        QVERIFY2(servedInAll >= 10, qPrintable(QString::number(servedInAll)));
        qInfo("%d results served in all, %d lines", servedInAll, int(before.count("\r\n")) - 1);
    }

    void record_data() { addRows(recordCases); }
    void record()
    {
        const RecordCase &test = fetchRow(recordCases);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        const QString path = folder + QStringLiteral("/record.csv");
        QFile file(path);
        if (test.before) {
            QVERIFY(QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(test.before) >= 0);
            file.close();
        }

        const QString stop = QStringLiteral(" --quit-after %1").arg(test.seconds);
        QStringList arguments {QStringLiteral("--record"), path};
        if (test.arguments)
            arguments += QString::fromLatin1(test.arguments).split(QLatin1Char(' '));
        testsupport::Run run(QString::fromUtf8(test.devices) + stop, arguments);
        if (!test.before) {
            // The tool goes on when it cannot write, and writes what waited once it can.
            const auto refused = [&] { return run.read("err").contains("record not written"); };
            QVERIFY(testsupport::waitFor(refused, test.seconds * 1000));
            QVERIFY(QDir().mkpath(folder));
        }
        QVERIFY(run.process.waitForFinished(test.seconds * 1000 + 20000));

        QVERIFY2(file.open(QIODevice::ReadOnly), run.read("err").constData());
        const QByteArray before(test.before);
        QVERIFY(before.isEmpty() || before.endsWith('\n') || run.read("err").contains("repaired"));
        const QByteArray bytes = file.readAll();
        QString content = QString::fromUtf8(bytes);
        QVERIFY2(content.toUtf8() == bytes, "not UTF-8");
        content.replace(QRegularExpression(QStringLiteral(
                            "(^|\r\n)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,")),
                        QStringLiteral("\\1T,"));
        QCOMPARE(content, QString::fromUtf8(test.after));
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
