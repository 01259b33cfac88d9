// The system's requests to end the program reach the GUI thread as one call,
// and the process lives on to close its window.
#include "app/termination.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {
app::TerminationRequests *requests = nullptr;

#ifdef _WIN32
bool underWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version"); }
#endif

// Sends the system's request to this very process.
bool request(int kind)
{
#ifdef _WIN32
    // To every process of this console: the test runs alone in its own.
    return ::GenerateConsoleCtrlEvent(DWORD(kind), 0);
#else
    return ::kill(::getpid(), kind) == 0;
#endif
}
} // namespace

class TstTermination : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachRequestRunsTheHandlerOnceOnTheGuiThread_data()
    {
        QTest::addColumn<int>("kind");
#ifdef _WIN32
        QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT);
        QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT);
#else
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
#endif
    }
    void eachRequestRunsTheHandlerOnceOnTheGuiThread()
    {
        QFETCH(int, kind);
#ifdef _WIN32
        if (kind == CTRL_BREAK_EVENT && underWine())
            QSKIP("Wine sends no Ctrl+Break to a process group");
#endif
        QObject context;
        int calls = 0;
        QThread *ranOn = nullptr;
        requests->deliverTo(&context, [&] {
            ++calls;
            ranOn = QThread::currentThread();
        });
        for (int n = 1; n <= 2; ++n) {
            QVERIFY(request(kind));
            QVERIFY(QTest::qWaitFor([&] { return calls >= n; }, 5000));
            QCOMPARE(ranOn, QThread::currentThread());
            QTest::qWait(200);
            QCOMPARE(calls, n); // the process is still here, and no request counted twice
        }
    }
};

int main(int argc, char *argv[])
{
    // Before any thread exists, as in the client's own start.
    app::TerminationRequests termination;
    requests = &termination;
#ifdef _WIN32
    // A console of its own, so that its Ctrl+C reaches no other program (the
    // test runner); and Ctrl+C is not ignored, as in a new process group.
    ::FreeConsole();
    ::AllocConsole();
    ::SetConsoleCtrlHandler(nullptr, FALSE);
#endif
    QCoreApplication a(argc, argv);
    TstTermination t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_termination.moc"
