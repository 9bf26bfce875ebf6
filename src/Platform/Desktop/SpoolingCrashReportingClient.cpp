/*
 * Keeps native crash reports on disk and sends them on a later start. Outside any signal context,
 * installHandlers prepares a header of build details and loaded-module address ranges in static
 * buffers. On a fatal signal, onFatalSignal writes that header, the signal, the fault address and
 * raw frame addresses to a .partial file, renames it to .crash, and lets the signal end the
 * process. On start(), sendPendingReports parses each .crash file with eventFromReport, places
 * frames in modules, posts the event as JSON and removes the file once the server accepts it.
 * close() uninstalls the handlers and empties the spool.
 */
#include "Platform/Desktop/SpoolingCrashReportingClient.h"

#include "Platform/Process/RunningProcessGroups.h"
#include "Support/AtomicFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimeZone>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <unistd.h>

namespace varnulo {

namespace {

// The caught signals, in the same order as the saved previous actions in HandlerState::previous.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// Frames beyond this many are not recorded.
constexpr int maximumFrames = 64;

// Everything the handler touches is prepared before it can run: no allocation in the handler.
struct HandlerState {
    // The spool folder with a trailing slash, NUL-terminated; installHandlers refuses any path
    // that does not fit.
    char directory[4096] = {};
    // Header text written at the top of every report, kept within the buffer by cutting at a line
    // end.
    char header[65536] = {};
    size_t headerLength = 0;
    // One slot per fatal signal, so uninstallHandlers can put back whatever was installed before.
    struct sigaction previous[sizeof(fatalSignals) / sizeof(int)] = {};
    bool installed = false;
};

// Process-wide, so there is only one set of handlers however many clients exist; installed stops a
// second installation.
HandlerState handlerState;
// Set by the first fatal signal, so a signal raised while a report is being written does not start
// a second report.
volatile sig_atomic_t handlingSignal = 0;
// A 64 KiB alternate signal stack, so the handler can still run when the fault came from an
// exhausted thread stack.
alignas(16) char alternateStack[1 << 16];

// Copies text while a byte remains for the terminator, and always terminates. With capacity 4,
// appending "abcdef" at 0 stores "abc" and returns 3. Requires used < capacity.
size_t appendText(char* buffer, size_t used, size_t capacity, const char* text)
{
    while (*text && used + 1 < capacity) {
        buffer[used++] = *text++;
    }
    buffer[used] = '\0';
    return used;
}

// Writes the value in the given base without allocating. Digits are produced lowest first and then
// copied back in reverse, so 255 in base 16 gives "ff". The do-while makes 0 come out as "0".
size_t appendUnsigned(char* buffer, size_t used, size_t capacity, unsigned long long value, unsigned base)
{
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && count < 32);
    while (count > 0 && used + 1 < capacity) {
        buffer[used++] = digits[--count];
    }
    buffer[used] = '\0';
    return used;
}

// Repeats write until everything is out. An error or a zero-length write gives up silently, since
// a signal handler has no way to report it.
void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0) {
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    // Running actions must not outlive the application.
    RunningProcessGroups::killAll();
    if (!handlingSignal) {
        handlingSignal = 1;
        char temporary[4300];
        char final[4300];
        size_t used = appendText(temporary, 0, sizeof temporary, handlerState.directory);
        used = appendText(temporary, used, sizeof temporary, "report-");
        used = appendUnsigned(temporary, used, sizeof temporary, static_cast<unsigned long long>(::getpid()), 10);
        used = appendText(temporary, used, sizeof temporary, "-");
        used = appendUnsigned(temporary, used, sizeof temporary, static_cast<unsigned long long>(::time(nullptr)), 10);
        // Copies the shared prefix with its terminator, so the two names differ only in their
        // suffix.
        std::memcpy(final, temporary, used + 1);
        appendText(final, used, sizeof final, ".crash");
        appendText(temporary, used, sizeof temporary, ".partial");

        // Mode 0600, so only the user can read the report.
        const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, handlerState.header, handlerState.headerLength);
            // 128 bytes hold the longest line built here: the key names, a decimal signal number
            // and time, and a 64-bit hex address.
            char line[128];
            size_t length = appendText(line, 0, sizeof line, "signal=");
            length = appendUnsigned(line, length, sizeof line, static_cast<unsigned>(signal), 10);
            length = appendText(line, length, sizeof line, "\ntime=");
            length = appendUnsigned(line, length, sizeof line, static_cast<unsigned long long>(::time(nullptr)), 10);
            length = appendText(line, length, sizeof line, "\naddress=0x");
            length = appendUnsigned(line, length, sizeof line,
                                    reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
            length = appendText(line, length, sizeof line, "\n");
            writeAll(fd, line, length);
            void* frames[maximumFrames];
            // Frame addresses are written raw, one per line; eventFromReport later places them in
            // the modules listed in the header.
            const int count = ::backtrace(frames, maximumFrames);
            for (int i = 0; i < count; ++i) {
                length = appendText(line, 0, sizeof line, "frame=0x");
                length = appendUnsigned(line, length, sizeof line, reinterpret_cast<unsigned long long>(frames[i]), 16);
                length = appendText(line, length, sizeof line, "\n");
                writeAll(fd, line, length);
            }
            ::fsync(fd);
            ::close(fd);
            ::rename(temporary, final);
        }
    }
    // Let the signal take its ordinary course (core dump, exit status).
    struct sigaction defaultAction {};
    // The default action is restored before raising, so the re-raised signal ends the process
    // instead of entering this handler again.
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

// Names the caught signals for the event; any other number reads as, e.g., "SIG15".
QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGSYS: return QStringLiteral("SIGSYS");
    default: return QStringLiteral("SIG%1").arg(signal);
    }
}

// Newlines in a value become spaces so each header entry stays on one line; eventFromReport splits
// the report on newlines and at the first '='.
QByteArray headerLine(const char* key, const QString& value)
{
    QString single = value;
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(key) + '=' + single.toUtf8() + '\n';
}

// 4096 becomes "0x1000", the form from which eventFromReport strips two characters.
QByteArray hexText(quint64 value)
{
    return "0x" + QByteArray::number(value, 16);
}

// The GNU build id of a loaded module, from its note segments; empty when it has none.
QByteArray buildIDOf(const dl_phdr_info* info)
{
    // Note entries are walked in place. Name and descriptor are each padded to 4 bytes, so a
    // 5-byte name takes (5 + 3) & ~3 = 8.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) {
            continue;
        }
        const char* cursor = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        const char* end = cursor + segment.p_memsz;
        while (cursor + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
            const char* name = cursor + sizeof(ElfW(Nhdr));
            const char* descriptor = name + ((note->n_namesz + 3) & ~3u);
            const char* next = descriptor + ((note->n_descsz + 3) & ~3u);
            // A note that would run past its segment ends the search in that segment.
            if (next > end) {
                break;
            }
            // The build-id note's name is "GNU" plus its terminator, 4 bytes.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                return QByteArray(descriptor, static_cast<qsizetype>(note->n_descsz)).toHex();
            }
            cursor = next;
        }
    }
    return {};
}

// One "module=<start> <end> <load address> <build id or -> <file name>" line per executable
// segment of every loaded module: what the next start needs to place each frame.
QByteArray moduleLines()
{
    QByteArray lines;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* out = static_cast<QByteArray*>(data);
            // The main executable comes with an empty name, so the application's own file path is
            // used instead; only the base name is kept.
            QByteArray name = info->dlpi_name ? QByteArray(info->dlpi_name) : QByteArray();
            if (name.isEmpty()) {
                name = QFile::encodeName(QCoreApplication::applicationFilePath());
            }
            name = name.mid(name.lastIndexOf('/') + 1);
            QByteArray buildID = buildIDOf(info);
            if (buildID.isEmpty()) {
                buildID = "-";
            }
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // Only executable loaded segments matter for placing code addresses; a module
                // whose name is still empty is left out.
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) && !name.isEmpty()) {
                    const quint64 start = info->dlpi_addr + segment.p_vaddr;
                    out->append("module=" + hexText(start) + ' ' + hexText(start + segment.p_memsz) + ' '
                                + hexText(info->dlpi_addr) + ' ' + buildID + ' ' + name + '\n');
                }
            }
            // Returning 0 continues the iteration over the remaining modules.
            return 0;
        },
        &lines);
    return lines;
}

} // namespace

SpoolingCrashReportingClient::SpoolingCrashReportingClient(QString spoolDirectory,
                                                           std::shared_ptr<SystemLogWriting> systemLog, QObject* parent)
    : QObject(parent)
    , m_spoolDirectory(std::move(spoolDirectory))
    , m_systemLog(std::move(systemLog))
{
}

SpoolingCrashReportingClient::~SpoolingCrashReportingClient()
{
    // Not an opt-out: the reports stay for the next start.
    if (m_started) {
        uninstallHandlers();
    }
}

QString SpoolingCrashReportingClient::defaultSpoolDirectory(const ProgramFolders& folders)
{
    return folders.state() + QStringLiteral("/CrashReports");
}

// Reads the process-wide state, so it is true when any client has installed the handlers.
bool SpoolingCrashReportingClient::handlersInstalled() const
{
    return handlerState.installed;
}

void SpoolingCrashReportingClient::start(const CrashReportingOptions& options)
{
    // Runs once until close(); a second call keeps the first options.
    if (m_started) {
        return;
    }
    m_options = options;
    m_started = true;
    try {
        // If this fails, the handler's open fails too and no report is written, but sending still
        // goes ahead.
        AtomicFileWriter::ensureFolder(m_spoolDirectory);
    } catch (...) {
        // Without a spool folder crashes cannot be kept; reports already there are still sent.
    }
    if (m_options.enableCrashHandler) {
        installHandlers();
    }
    // The network manager exists only between start() and close(); sendPendingReports posts
    // through it.
    m_network = std::make_unique<QNetworkAccessManager>();
    sendPendingReports();
}

void SpoolingCrashReportingClient::close()
{
    if (!m_started) {
        return;
    }
    m_started = false;
    uninstallHandlers();
    m_network.reset();
    // Replies that finish after this find the count at zero, and the callback leaves it there.
    m_inFlight = 0;
    // The user switched reporting off: what waits in the spool must not be sent later.
    QDir spool(m_spoolDirectory);
    // Hidden files are listed too, so every spooled report of either kind is removed.
    for (const QString& fileName :
         spool.entryList({QStringLiteral("*.crash"), QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden)) {
        spool.remove(fileName);
    }
}

void SpoolingCrashReportingClient::installHandlers()
{
    if (handlerState.installed) {
        return;
    }
    const QByteArray directory = QFile::encodeName(m_spoolDirectory + QLatin1Char('/'));
    // The path must leave room for its terminator in the fixed buffer. A longer path leaves
    // crashes unrecorded rather than cut into a different path.
    if (static_cast<size_t>(directory.size()) >= sizeof handlerState.directory) {
        return;
    }
    std::memcpy(handlerState.directory, directory.constData(), static_cast<size_t>(directory.size()) + 1);
    QByteArray header = headerLine("release", m_options.releaseName) + headerLine("dist", m_options.distribution)
                        + headerLine("environment", m_options.environment)
                        + headerLine("executable", QCoreApplication::applicationFilePath()) + moduleLines();
    // Cut at a line end when too long: frames outside the kept modules stay bare addresses.
    if (header.size() >= static_cast<qsizetype>(sizeof handlerState.header)) {
        // The search starts two bytes before the buffer's end, so the kept text ends with a
        // newline and leaves room for the terminator. If no newline is in range, the header
        // becomes empty.
        header.truncate(header.lastIndexOf('\n', static_cast<qsizetype>(sizeof handlerState.header) - 2) + 1);
    }
    // size() + 1 also copies QByteArray's terminating NUL.
    std::memcpy(handlerState.header, header.constData(), static_cast<size_t>(header.size()) + 1);
    handlerState.headerLength = static_cast<size_t>(header.size());

    // The first backtrace() loads its unwinder; do it now rather than inside the handler.
    void* frames[4];
    (void)::backtrace(frames, 4);

    stack_t stack{};
    // sigaltstack applies to the calling thread, so the alternate stack serves faults on the
    // thread that installed the handlers.
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK runs the handler on that stack; SA_SIGINFO supplies the fault address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(fatalSignals); ++i) {
        ::sigaction(fatalSignals[i], &action, &handlerState.previous[i]);
    }
    handlerState.installed = true;
}

void SpoolingCrashReportingClient::uninstallHandlers()
{
    if (!handlerState.installed) {
        return;
    }
    // Puts back the action saved for each signal at installation.
    for (size_t i = 0; i < std::size(fatalSignals); ++i) {
        ::sigaction(fatalSignals[i], &handlerState.previous[i], nullptr);
    }
    handlerState.installed = false;
}

QStringList SpoolingCrashReportingClient::pendingReports() const
{
    // Sorted by name; .partial files are never picked up.
    return QDir(m_spoolDirectory).entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name);
}

void SpoolingCrashReportingClient::sendPendingReports()
{
    // StrictMode rejects malformed text instead of guessing at it; only http and https are
    // accepted.
    const QUrl endpoint(m_options.endpoint.trimmed(), QUrl::StrictMode);
    if (!endpoint.isValid() || (endpoint.scheme() != QStringLiteral("http") && endpoint.scheme() != QStringLiteral("https"))) {
        if (!m_reportedUnusableEndpoint && m_systemLog) {
            // The endpoint itself may hold a token: it is not written out.
            m_systemLog->writeLine(QStringLiteral(
                "Varnulo crash reporting: the configured endpoint is not an http or https URL; crash reports stay unsent."));
        }
        // Logged once per client; later calls return quietly.
        m_reportedUnusableEndpoint = true;
        return;
    }
    for (const QString& fileName : pendingReports()) {
        const QString path = m_spoolDirectory + QLatin1Char('/') + fileName;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A report that cannot be opened stays for a later start.
            continue;
        }
        std::optional<CrashEvent> event = eventFromReport(file.readAll(), fileName);
        file.close();
        if (!event) {
            // A report without a readable signal can never be sent, so it is deleted.
            QFile::remove(path);
            continue;
        }
        if (m_options.beforeSend) {
            event = m_options.beforeSend(std::move(*event));
        }
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = m_network->post(request, event->toJson());
        ++m_inFlight;
        // The connection is bound to this object, so the callback does not run after the client is
        // destroyed.
        connect(reply, &QNetworkReply::finished, this, [this, reply, path, fileName] {
            reply->deleteLater();
            if (m_inFlight > 0) {
                --m_inFlight;
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
            // Only a 2xx status with no network error removes the file. Any other outcome keeps it
            // for the next start, and reportDelivered reports either result.
            if (accepted) {
                QFile::remove(path);
            }
            Q_EMIT reportDelivered(fileName, accepted);
        });
    }
}

std::optional<CrashEvent> SpoolingCrashReportingClient::eventFromReport(const QByteArray& report, const QString& fileName)
{
    QMap<QString, QString> values;
    QStringList frames;
    struct Module {
        quint64 start;
        quint64 end;
        QString imageAddress;
        std::optional<QString> buildID;
        QString name;
    };
    QList<Module> modules;
    for (const QByteArray& rawLine : report.split('\n')) {
        if (rawLine.startsWith("module=")) {
            // The fields after "module=" are start, end, load address, build id and name; the
            // first three are 0x-prefixed hex.
            const QList<QByteArray> fields = rawLine.mid(7).split(' ');
            bool startOk = false;
            bool endOk = false;
            bool baseOk = false;
            const quint64 start = fields.value(0).mid(2).toULongLong(&startOk, 16);
            const quint64 end = fields.value(1).mid(2).toULongLong(&endOk, 16);
            // The load address is parsed only to validate it; it is kept as text.
            fields.value(2).mid(2).toULongLong(&baseOk, 16);
            // "module=0x1000 0x2000 0x0 ab12 libfoo.so" yields the range [0x1000, 0x2000) named
            // libfoo.so. A line with fewer fields, bad hex or an empty range is dropped.
            if (fields.size() >= 5 && startOk && endOk && baseOk && start < end) {
                const QString buildID = QString::fromLatin1(fields.at(3));
                // The name is everything from the fifth field on, so a file name containing spaces
                // survives intact.
                modules.append({start, end, QString::fromLatin1(fields.at(2)),
                                buildID == QStringLiteral("-") ? std::nullopt : std::optional<QString>(buildID),
                                QString::fromUtf8(rawLine.mid(7).split(' ').mid(4).join(' '))});
            }
            continue;
        }
        // Splits at the first '=', so values may contain '='; a line with no key is skipped.
        // Repeated keys keep the last value, while frame lines all collect in order.
        const qsizetype separator = rawLine.indexOf('=');
        if (separator <= 0) {
            continue;
        }
        const QString key = QString::fromUtf8(rawLine.left(separator));
        const QString value = QString::fromUtf8(rawLine.mid(separator + 1));
        if (key == QStringLiteral("frame")) {
            frames.append(value);
        } else {
            values.insert(key, value);
        }
    }
    bool ok = false;
    const int signal = values.value(QStringLiteral("signal")).toInt(&ok);
    // Without a parsable signal the report counts as unusable.
    if (!ok) {
        return std::nullopt;
    }
    const QString name = signalName(signal);
    const QString executable = values.value(QStringLiteral("executable"));
    const QString release = values.value(QStringLiteral("release"));
    const qsizetype at = release.lastIndexOf(QLatin1Char('@'));

    CrashEvent event;
    // A fresh id on every parse, so a report sent again after a failed delivery gets a new id.
    event.eventId = QUuid::createUuid().toString(QUuid::Id128);
    // A missing time reads as 0, the epoch.
    event.timestamp = QDateTime::fromSecsSinceEpoch(values.value(QStringLiteral("time")).toLongLong(), Qt::UTC);
    event.level = QStringLiteral("fatal");
    event.platform = QStringLiteral("native");
    event.release = release;
    event.distribution = values.value(QStringLiteral("dist"));
    event.environment = values.value(QStringLiteral("environment"));
    event.message = QStringLiteral("Varnulo crashed with signal %1 (%2) in %3").arg(name).arg(signal).arg(executable);
    QList<CrashFrame> placedFrames;
    for (const QString& frame : frames) {
        CrashFrame placed{frame, std::nullopt, std::nullopt, std::nullopt};
        bool ok = false;
        // A frame such as "0x1800" falls in the module range shown above and takes its name, load
        // address and build id; a frame in no listed module stays bare.
        const quint64 address = frame.mid(2).toULongLong(&ok, 16);
        for (const Module& module : modules) {
            if (ok && frame.startsWith(QStringLiteral("0x")) && address >= module.start && address < module.end) {
                placed.module = module.name;
                placed.imageAddress = module.imageAddress;
                placed.buildID = module.buildID;
                break;
            }
        }
        placedFrames.append(placed);
    }
    event.exceptions.append(CrashException{
        name,
        QStringLiteral("Fatal signal %1 at address %2 in %3").arg(name, values.value(QStringLiteral("address")), executable),
        placedFrames});
    event.serverName = QSysInfo::machineHostName();
    event.extra = QVariantMap{{QStringLiteral("report_file"), fileName}};
    event.tags = QMap<QString, QString>{{QStringLiteral("feature_area"), QStringLiteral("crash")},
                                        {QStringLiteral("signal"), name}};
    event.contexts = QMap<QString, QVariantMap>{
        {QStringLiteral("app"),
         QVariantMap{{QStringLiteral("app_name"), QStringLiteral("Varnulo")},
                     {QStringLiteral("app_identifier"), at > 0 ? release.left(at) : release},
                     {QStringLiteral("app_version"), at > 0 ? release.mid(at + 1) : QString()},
                     {QStringLiteral("app_build"), event.distribution},
                     {QStringLiteral("app_path"), executable}}},
        {QStringLiteral("os"),
         QVariantMap{{QStringLiteral("name"), QSysInfo::kernelType()},
                     {QStringLiteral("version"), QSysInfo::kernelVersion()},
                     {QStringLiteral("pretty_name"), QSysInfo::prettyProductName()}}},
        {QStringLiteral("device"), QVariantMap{{QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()}}}};
    return event;
}

} // namespace varnulo
