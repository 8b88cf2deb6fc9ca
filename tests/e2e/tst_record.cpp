// The operator's record, through the real tool under the device simulator: the command
// line, and the record file after devices came, stayed, changed their answer, went and
// came back, failed, or sent hostile bytes.
#include "tests/e2e/run.h"
#include "tests/support/testmain.h"

#include <QtTest>

#include <iterator>

namespace {

// Each runs under the simulator, so that a tool that wrongly went on would find only
// emulated devices; it must end by itself long before the simulator would stop it.
struct CommandLineCase
{
    const char *arguments; // FILE is a file in a fresh folder, DIR that folder
    int exitCode;
    const char *says;      // on stdout for exit code 0, on stderr otherwise
};
constexpr CommandLineCase commandLineCases[] = {
    {"--help", 0, "--record <FILE>"},
    {"--version", 0, "quorvane 1.10"},
    {"--bogus", 2, "Unknown option 'bogus'"},
    {"--record", 2, "Missing value after '--record'"},
    {"--record DIR", 2, "is a directory"},
    {"--record /dev/null", 2, "is not a regular file"},
    {"--record FILE --record FILE", 2, "more than once"},
    {"FILE", 2, "unexpected argument"},
    {"--record-to postgresql://station:secret@localhost/quality", 2, "the URI carries a password"},
    {"--record-to postgresql://station@localhost/quality?password=secret", 2, "the URI carries a password"},
    {"--record-to postgresql://[::1/quality", 2, "--record-to: "},
    {"--station line-3", 2, "--station is for --record-to"},
};

#define HEADER "time,transport,where,identity,picture,licence,outcome\r\n"
// A run with --record: the simulator's devices and for how long, the file before (null:
// its folder is missing until the tool has said it cannot write), and the file after,
// each line's time written as T.
struct RecordCase
{
    const char *name;
    const char *devices;
    int seconds;
    const char *before;
    const char *after;
};
constexpr RecordCase recordCases[] = {
    // First answer: a formula start, a comma, quotes, a line break, invalid UTF-8.
    {"serial answer changes once, hostile bytes",
     "--serial 0 --licence-hex 3d312b322c2271220d0a5afffe4142434445464748 "
     "--licence-hex 53522d323032362d303431352d313138373335434e", 8, "",
     HEADER "T,serial,COM5 (USB Serial Device),990001011234567,LBL01,\"'=1+2,\"\"q\"\"\r\nZ\xef\xbf\xbd\xef\xbf\xbd"
     "ABCDEFGH\",shown\r\n"
     "T,serial,COM5 (USB Serial Device),990001011234567,LBL01,SR-2026-0415-118735CN,shown\r\n"},
    {"network device goes and comes back, folder missing at first", "--at9527 --unplug-after 4 --replug-after 4", 18,
     nullptr,
     HEADER "T,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"
     "T,tcp,192.168.0.1:9527,700101,LBL16,700101-2024-CN-000147,shown\r\n"},
    {"serial failure recorded once, earlier lines kept", "--serial 0 --fault error", 8, HEADER "earlier",
     HEADER "earlier\r\nT,serial,COM5 (USB Serial Device),990001011234567,,,指令接收失败！\r\n"},
    {"usb formula start", "--usb --usb-after 1 --licence @SUM(1+1)*cmd|'/C'!A0", 8, "",
     HEADER "T,usb,\"3,2\",,LBL17,'@SUM(1+1)*cmd|'/C'!A0,shown\r\n"},
    {"network key with a formula start", "--shell 192.168.2.1 --licence =HYPERLINK(\"x\",1)ABCD", 20, "",
     HEADER "T,tcp,192.168.2.1:3762,'=HYPER,,,(tcp)不支持此机型！\r\n"},
};

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::requirePrivateNetwork(); }

    void commandLine()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("record.csv"));
        for (const CommandLineCase &row : commandLineCases) {
            const QStringList arguments = QString::fromLatin1(row.arguments).replace(QLatin1String("FILE"), file)
                                              .replace(QLatin1String("DIR"), dir.path()).split(QLatin1Char(' '));
            e2e::Run run(QStringLiteral("--at9527 --quit-after 30"), arguments);
            QVERIFY2(run.process.waitForFinished(20000), row.arguments);
            const QByteArray out = run.read(row.exitCode == 0 ? "out" : "err");
            QVERIFY2(run.process.exitCode() == row.exitCode && out.contains(row.says),
                     qPrintable(QStringLiteral("%1: exit %2\n%3").arg(QLatin1String(row.arguments))
                                    .arg(run.process.exitCode()).arg(QString::fromUtf8(out))));
            QVERIFY2(!QFile::exists(file), row.arguments);
        }
    }

    void record_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(recordCases)); ++row)
            QTest::newRow(recordCases[row].name) << row;
    }
    void record()
    {
        QFETCH(int, row);
        const RecordCase &test = recordCases[row];
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        const QString path = folder + QStringLiteral("/record.csv");
        QFile file(path);
        if (test.before) {
            QVERIFY(QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(test.before) >= 0);
            file.close();
        }

        const QString stop = QStringLiteral(" --quit-after %1").arg(test.seconds);
        e2e::Run run(QString::fromUtf8(test.devices) + stop, {QStringLiteral("--record"), path});
        if (!test.before) {
            // The tool goes on when it cannot write, and writes what waited once it can.
            const auto refused = [&] { return run.read("err").contains("record not written"); };
            QVERIFY(e2e::waitFor(refused, test.seconds * 1000));
            QVERIFY(QDir().mkpath(folder));
        }
        QVERIFY(run.process.waitForFinished(test.seconds * 1000 + 20000));

        QVERIFY2(file.open(QIODevice::ReadOnly), run.read("err").constData());
        const QByteArray bytes = file.readAll();
        QString content = QString::fromUtf8(bytes);
        QVERIFY2(content.toUtf8() == bytes, "not UTF-8");
        content.replace(QRegularExpression(QStringLiteral("(^|\r\n)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,")),
                        QStringLiteral("\\1T,"));
        QCOMPARE(content, QString::fromUtf8(test.after));
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
