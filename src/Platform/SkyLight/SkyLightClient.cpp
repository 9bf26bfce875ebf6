/*
 * Reads the window server's Space layout and active menu-bar display through SkyLight functions,
 * and reads the CoreFoundation objects they return through CoreFoundation functions, all resolved
 * at run time. The constructor resolves the SkyLight functions once, and each read first checks
 * that the functions it needs were found. A missing default connection throws `unavailable`,
 * listing the names failedSymbols reports. The returned objects are turned into a UTF-8 string or
 * into binary property-list bytes, parsed with libplist and handed to SkyLightPayloadReader. Every
 * copied object is released once it has been read.
 */
#include "Platform/SkyLight/SkyLightClient.h"

#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SkyLightPayloadReader.h"

#include <QLibrary>

namespace varnulo {

namespace {

// The window server hands back CoreFoundation objects; they are turned into a binary property
// list with CoreFoundation's own functions and read like any other payload.
struct CoreFoundation {
    using CFRelease = void (*)(const void*);
    using CFPropertyListCreateData = const void* (*)(const void*, const void*, long, unsigned long, void*);
    using CFDataGetLength = long (*)(const void*);
    using CFDataGetBytePtr = const unsigned char* (*)(const void*);
    using CFStringGetLength = long (*)(const void*);
    using CFStringGetMaximumSizeForEncoding = long (*)(long, unsigned int);
    using CFStringGetCString = unsigned char (*)(const void*, char*, long, unsigned int);

    // Format argument passed to CFPropertyListCreateData.
    static constexpr long binaryFormat = 200;
    // Encoding argument passed to both CFStringGetMaximumSizeForEncoding and CFStringGetCString,
    // so the buffer size and the conversion agree.
    static constexpr unsigned int utf8Encoding = 0x08000100;

    // Each pointer stays null when the framework does not load or the symbol is not found;
    // complete() tells whether all of them were found.
    CFRelease release = nullptr;
    CFPropertyListCreateData createData = nullptr;
    CFDataGetLength dataLength = nullptr;
    CFDataGetBytePtr dataBytes = nullptr;
    CFStringGetLength stringLength = nullptr;
    CFStringGetMaximumSizeForEncoding maximumSize = nullptr;
    CFStringGetCString cString = nullptr;

    static const CoreFoundation& shared()
    {
        // The table is built on the first call and kept for the life of the process, so a failed
        // load is not retried later; C++ runs this initialisation only once, even with concurrent
        // callers.
        static const CoreFoundation instance = [] {
            CoreFoundation functions;
            QLibrary library(QStringLiteral("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation"));
            library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            if (!library.load()) {
                return functions;
            }
            functions.release = reinterpret_cast<CFRelease>(library.resolve("CFRelease"));
            functions.createData = reinterpret_cast<CFPropertyListCreateData>(library.resolve("CFPropertyListCreateData"));
            functions.dataLength = reinterpret_cast<CFDataGetLength>(library.resolve("CFDataGetLength"));
            functions.dataBytes = reinterpret_cast<CFDataGetBytePtr>(library.resolve("CFDataGetBytePtr"));
            functions.stringLength = reinterpret_cast<CFStringGetLength>(library.resolve("CFStringGetLength"));
            functions.maximumSize =
                reinterpret_cast<CFStringGetMaximumSizeForEncoding>(library.resolve("CFStringGetMaximumSizeForEncoding"));
            functions.cString = reinterpret_cast<CFStringGetCString>(library.resolve("CFStringGetCString"));
            return functions;
        }();
        return instance;
    }

    bool complete() const
    {
        return release && createData && dataLength && dataBytes && stringLength && maximumSize && cString;
    }
};

// Releases a CoreFoundation object when there is one and CFRelease was found; a null object is
// ignored.
void releaseObject(const void* object)
{
    const auto& cf = CoreFoundation::shared();
    if (object && cf.release) {
        cf.release(object);
    }
}

} // namespace

SkyLightClient::SkyLightClient()
{
    // The path is the class's fixed `libraryPath`; if it does not load, all three function
    // pointers stay null.
    QLibrary library(QString::fromLatin1(libraryPath));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint); // bind now
    m_opened = library.load();
    if (!m_opened) {
        return;
    }
    // The library is never unloaded: QLibrary leaves it loaded when destroyed.
    m_defaultConnection = reinterpret_cast<DefaultConnection>(library.resolve("_CGSDefaultConnection"));
    m_copyManagedDisplaySpaces = reinterpret_cast<CopyManagedDisplaySpaces>(library.resolve("CGSCopyManagedDisplaySpaces"));
    m_copyActiveMenuBarDisplayIdentifier =
        reinterpret_cast<CopyActiveMenuBarDisplayIdentifier>(library.resolve("CGSCopyActiveMenuBarDisplayIdentifier"));
}

// Lists what a read lacks, for the `unavailable` error. CGSCopyActiveMenuBarDisplayIdentifier is
// never listed, because without it activeMenuBarDisplayIdentifier returns no value instead of
// throwing.
QStringList SkyLightClient::failedSymbols() const
{
    if (!m_opened) {
        // Nothing was resolved, so the framework itself is reported together with both symbols the
        // reads require.
        return {QStringLiteral("SkyLight.framework"), QStringLiteral("_CGSDefaultConnection"),
                QStringLiteral("CGSCopyManagedDisplaySpaces")};
    }
    QStringList failed;
    if (!m_defaultConnection) {
        failed.append(QStringLiteral("_CGSDefaultConnection"));
    }
    if (!m_copyManagedDisplaySpaces) {
        failed.append(QStringLiteral("CGSCopyManagedDisplaySpaces"));
    }
    return failed;
}

std::optional<QString> SkyLightClient::activeMenuBarDisplayIdentifier()
{
    // Only the default connection is required here; a missing identifier function, a null result
    // or an incomplete CoreFoundation table all give no value.
    if (!m_defaultConnection) {
        throw SkyLightClientError::unavailable(failedSymbols());
    }
    const int connection = m_defaultConnection();
    if (!m_copyActiveMenuBarDisplayIdentifier) {
        return std::nullopt;
    }
    const void* string = m_copyActiveMenuBarDisplayIdentifier(connection);
    if (!string) {
        return std::nullopt;
    }
    const auto& cf = CoreFoundation::shared();
    std::optional<QString> text;
    if (cf.complete()) {
        // The +1 leaves room for the terminating NUL that CFStringGetCString writes, and the
        // buffer starts zero-filled.
        const long size = cf.maximumSize(cf.stringLength(string), CoreFoundation::utf8Encoding) + 1;
        QByteArray buffer(size, '\0');
        if (cf.cString(string, buffer.data(), size, CoreFoundation::utf8Encoding)) {
            // fromUtf8 stops at the first NUL, so the unused tail of the buffer is not part of the
            // text.
            text = QString::fromUtf8(buffer.constData());
        }
    }
    // Released on every path after the copy, including when the conversion failed.
    releaseObject(string);
    return text;
}

QList<SkyLightDisplaySpaces> SkyLightClient::managedDisplaySpaces()
{
    if (!m_defaultConnection || !m_copyManagedDisplaySpaces) {
        throw SkyLightClientError::unavailable(failedSymbols());
    }
    const void* array = m_copyManagedDisplaySpaces(m_defaultConnection());
    if (!array) {
        throw SkyLightClientError::invalidPayload(QStringLiteral("CGSCopyManagedDisplaySpaces returned nil"));
    }
    const auto& cf = CoreFoundation::shared();
    PlistHolder payload;
    if (cf.complete()) {
        // The array is serialised to binary property-list bytes with no allocator, no options and
        // no error out-pointer; a null result leaves `payload` empty.
        if (const void* data = cf.createData(nullptr, array, CoreFoundation::binaryFormat, 0, nullptr)) {
            plist_t node = nullptr;
            // The byte pointer belongs to `data`, so the bytes are parsed into a libplist node
            // before `data` is released.
            plist_from_bin(reinterpret_cast<const char*>(cf.dataBytes(data)), static_cast<uint32_t>(cf.dataLength(data)),
                           &node);
            // PlistHolder takes ownership of the parsed node.
            payload.reset(node);
            releaseObject(data);
        }
    }
    releaseObject(array);
    // An incomplete CoreFoundation table, a failed serialisation and a failed parse all end here
    // with the same error, after the array has been released.
    if (!payload) {
        throw SkyLightClientError::invalidPayload(QStringLiteral("Display payload type was NSObject"));
    }
    return SkyLightPayloadReader::readDisplays(static_cast<plist_t>(payload.get()));
}

} // namespace varnulo
