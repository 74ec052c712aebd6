/*
 * Keeps the two folder settings, OutputPath and OpenPath, both in an XML file named app.cfg and in
 * one process-wide TConfig guarded by a single mutex. LoadConfig reads the file, or writes the
 * defaults when it is missing or damaged, and copies each known child of the root element into the
 * shared TConfig. CurrentConfig hands out a copy under the same lock. SaveConfigValue reads the
 * file again, replaces the text of one element, saves through a temporary file and then updates
 * the shared copy. Before the DOM parse, a streaming reader checks the file's size and nesting
 * depth.
 */
#include "pagelight/core/Config.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/Log.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>

#include <mutex>

namespace pagelight {

namespace {

constexpr const char* ConfigFileName = "app.cfg";
// Two spaces per level, as the file has always been indented.
constexpr int Indent = 2;
// The settings are a few hundred bytes two levels deep. Qt's DOM writes and frees nested
// elements recursively, so a file nested deeper (or this large) is treated as damaged.
constexpr qint64 MaxConfigBytes = 1 << 20;
constexpr int MaxConfigDepth = 64;

// Function-local statics are built on first use, so the lock and the settings exist before any
// caller reaches them.
std::mutex& ConfigLock()
{
    static std::mutex lock;
    return lock;
}

TConfig& ConfigSlot()
{
    static TConfig config;
    return config;
}

QString PathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QDomDocument DefaultDocument()
{
    // GetMyDocumentsFolder always ends in a slash, so plain concatenation puts the output folder
    // inside the documents folder.
    const QString documents = Text(GetMyDocumentsFolder());
    QDomDocument document;
    document.appendChild(
        document.createProcessingInstruction("xml", R"(version="1.0" encoding="UTF-8")"));
    QDomElement root = document.createElement("Path");
    document.appendChild(root);
    const std::pair<const char*, QString> values[] = {
        {"OutputPath", documents + "Zelvano/Pagelight Output"}, {"OpenPath", documents}};
    for (const auto& [name, value] : values) {
        QDomElement element = document.createElement(name);
        element.appendChild(document.createTextNode(value));
        root.appendChild(element);
    }
    return document;
}

// Written to a temporary file and renamed, so a failed write never leaves half a file.
bool SaveDocument(QDomDocument document, const std::filesystem::path& file)
{
    // The declaration is always written anew: a loaded one comes back with single quotes.
    const QDomNode first = document.firstChild();
    const QDomProcessingInstruction declaration =
        document.createProcessingInstruction("xml", R"(version="1.0" encoding="UTF-8")");
    // A loaded document may already start with an xml declaration; replacing it, rather than
    // inserting, keeps the file from getting two.
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml"))
        document.replaceChild(declaration, first);
    else
        document.insertBefore(declaration, first);
    std::error_code error;
    // A failure here is not logged by itself; the open below then fails and reports it.
    std::filesystem::create_directories(file.parent_path(), error);
    QSaveFile out(PathText(file));
    if (!out.open(QIODevice::WriteOnly)) {
        LogError("Cannot write the settings file " + file.string() + ": " +
                 Utf8(out.errorString()));
        return false;
    }
    out.write(document.toByteArray(Indent));
    if (!out.commit()) {
        LogError("Cannot write the settings file " + file.string() + ": " +
                 Utf8(out.errorString()));
        return false;
    }
    return true;
}

// Well-formed XML within the size and depth bounds.
bool WithinBounds(const QByteArray& text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    // Depth counts the open elements: for <Path><OutputPath>, the inner start tag makes depth 2.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxConfigDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // hasError also covers a document that ends inside an element or is not XML at all.
    return !reader.hasError();
}

// The file as a document; a missing or damaged one is replaced by the defaults (written).
QDomDocument ReadOrCreate(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / ConfigFileName;
    QFile in(PathText(file));
    if (in.exists()) {
        QDomDocument document;
        QByteArray text;
        // The size is checked before reading, and at most one byte over the limit is read, so a
        // file that grew in between still fails the size test below.
        if (in.open(QIODevice::ReadOnly) && in.size() <= MaxConfigBytes)
            text = in.read(MaxConfigBytes + 1);
        // An empty text stands for a failed open, an oversized file or an empty file; all of them
        // fall through to the defaults.
        if (!text.isEmpty() && text.size() <= MaxConfigBytes && WithinBounds(text) &&
            document.setContent(text) && !document.documentElement().isNull())
            return document;
        LogError("The settings file " + file.string() + " is damaged; default settings written");
    }
    // A damaged file is overwritten with the defaults, so the next start reads a valid one.
    QDomDocument document = DefaultDocument();
    SaveDocument(document, file);
    return document;
}

void ApplyValue(TConfig& config, const QString& name, const QString& value)
{
    // Unknown element names are ignored. When a name appears twice, the later element's value
    // stays, because LoadConfig applies every child in order.
    if (name == QLatin1String("OutputPath"))
        config.OutputPath = Utf8(value);
    else if (name == QLatin1String("OpenPath"))
        config.OpenPath = Utf8(value);
}

} // namespace

std::string GetMyDocumentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!folder.endsWith('/'))
        folder += '/';
    return Utf8(folder);
}

TConfig CurrentConfig()
{
    const std::lock_guard guard(ConfigLock());
    return ConfigSlot();
}

bool CreateDefaultConfig(const std::filesystem::path& folder)
{
    return SaveDocument(DefaultDocument(), folder / ConfigFileName);
}

void LoadConfig(const std::filesystem::path& folder)
{
    const std::lock_guard guard(ConfigLock());
    // Names missing from the file leave their earlier values in the shared settings; they are not
    // reset.
    const QDomDocument document = ReadOrCreate(folder);
    TConfig& config = ConfigSlot();
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        ApplyValue(config, child.tagName(), child.text());
}

bool SaveConfigValue(const std::filesystem::path& folder, std::string_view name,
                     std::string_view text)
{
    const std::lock_guard guard(ConfigLock());
    QDomDocument document = ReadOrCreate(folder);
    QDomElement root = document.documentElement();
    const QString tag = Text(name);
    const QString value = Text(text);
    // Only the first element with this tag is changed; a missing one is appended to the root.
    QDomElement element = root.firstChildElement(tag);
    if (element.isNull()) {
        element = document.createElement(tag);
        root.appendChild(element);
    }
    // The element's text is the folder: whatever it held before is replaced.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    element.appendChild(document.createTextNode(value));
    const bool saved = SaveDocument(document, folder / ConfigFileName);
    // The shared settings take the new value even when saving failed; the return value reports the
    // save alone.
    ApplyValue(ConfigSlot(), tag, value);
    return saved;
}

bool SaveConfigValue(std::string_view name, std::string_view text)
{
    return SaveConfigValue(ConfigFolder(), name, text);
}

} // namespace pagelight
