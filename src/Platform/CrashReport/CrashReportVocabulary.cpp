/*
 * Builds, on first lookup, one set of words that reports may keep, and answers whether a word is
 * in it. Three sources feed the set: the built-in word list, the system's error texts and the
 * English localisation tables. Their texts go through the same splitter that is offered to
 * callers, so the set holds single parts, folded to one form. The set is shared by the whole
 * process behind a mutex, and the table step is tried again on later lookups until the tables can
 * be found.
 */
#include "Platform/CrashReport/CrashReportVocabulary.h"

#include "Platform/L10n.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>

namespace quill {
namespace {

// What the program and its libraries write into reports, beyond the tables' texts:
// our report texts, tags and extras; the C++ library's and the libraries' error
// words; the system's folders, URL schemes, signals and units; and the English
// words such texts are made of.
constexpr const char* kReportWords = R"(
a an the and or not no nor of in on at to for from with without by as via per into onto over under above below
up down out off about through between within is are was were be been being has have had do does did done can
cannot could will would should may might must shall this that these those it its there here which what when
where who whose why how all any each every some none other another more most less least many much few than then
too very only also just still yet once again after before during while until since because if else but so such
same own both either neither new old first last next previous given got get set sets put use used using found
error errors failed failure fail fails cannot unable invalid valid argument arguments range bad alloc
allocation allocate allocated memory exception exceptions reason name names code codes domain signal crash
crashed abort aborted terminate terminated called throwing thrown instance assertion assert function functions
line lines file files directory directories folder folders path paths open opened opening read reading write
writing written create created creating delete deleted remove removed rename renamed move moved copy copied save
saved saving load loaded loading decode decoding decoded encode encoding encoded parse parsing parsed format
formats unknown unsupported supported missing empty full size length index position offset overflow underflow
null nullptr pointer access violation segmentation fault bus illegal instruction floating point permission
denied exists already busy timeout timed interrupted broken pipe connection refused reset host unreachable
network resource temporarily unavailable device space left disk quota exceeded system call operation permitted
support implemented available type types value values key keys stage stages step steps level levels warning info
debug fatal context contexts version versions build release platform native os app arch architecture compute
units model models session runtime engine provider providers input output inputs outputs tensor tensors shape
shapes dimension dimensions channel channels image images pixel pixels width height cache caches purged purge
pressure cube lut luts mask masks sidecar thumbnail thumbnails preview render export import inpaint restore face
faces upscale denoise deblur colourise colorize depth cutout segmentation detection detector request response
status server client reply header headers body stream socket address port method state thread threads task
tasks queue lock locked mutex wait waiting frame frames stack trace backtrace module modules library libraries
main object objects class member members object unhandled uncaught handler handlers logger category categories
listing list lists message messages tag tags extra extras breadcrumb breadcrumbs event events report reports fingerprint
std quill quillmarrow qt qcoro opencv cv onnx onnxruntime ort heif libheif exiv exiv2 libraw raw lcms lcms2
zlib libzip zip jpeg jpg png tiff tif webp avif icu glib gio dbus xcb x11 wayland egl gl vulkan cuda cpu gpu
vector string map list array deque iostream char int long short double float bool void auto const unsigned signed
nan inf true false self basic ios filesystem regex runtime logic domain length invalid future promise optional
variant expected
home users user media run mnt srv tmp var opt usr local lib lib32 lib64 libx32 bin sbin etc proc sys dev share
data src include config tmpfs root
https http file ftp sftp smb ssh dav davs webdav nfs afp org com net
linux gnu posix x86 amd64 arm64 aarch64 avx avx2 avx512 fma sse sse4
sigsegv sigabrt sigbus sigfpe sigill sigtrap sigterm sigkill sigint sighup sigpipe sigsys
ms us ns sec secs seconds minutes hours bytes kb mb gb kib mib gib
)";

// Adds the words of a text in the form lookups use. A word is a run of letters, numbers, marks and
// "_", so "status.saveFailed" gives "status" and "saveFailed", and the second is split again and
// stored as "save" and "failed".
void addWords(QSet<QString>& known, QStringView text) {
    QString word;
    const auto flush = [&] {
        // Only the parts are stored, not the joined word: "lib32" puts "lib" and "32" in the set.
        // The normalising and case folding must stay the same as in isKnownReportWord, or stored
        // words would no longer be found.
        for (const QString& part : reportWordParts(word))
            known.insert(part.normalized(QString::NormalizationForm_KC).toCaseFolded());
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c.isMark() || c == u'_') word += c;
        else flush();
    }
    // A word that runs to the end of the text has no separator after it to flush it.
    flush();
}

// The system's error texts and names in English, whatever the locale.
void addSystemErrorTexts(QSet<QString>& known) {
    // Numbers without an error assigned give a null pointer and are skipped. Names are split like
    // other words, so "E2BIG" adds "e", "2" and "big".
    for (int code = 1; code < 256; ++code) {
        if (const char* text = strerrordesc_np(code)) addWords(known, QString::fromUtf8(text));
        if (const char* name = strerrorname_np(code)) addWords(known, QString::fromUtf8(name));
    }
}

// The English tables' texts and keys; false while the built-in tables are not there
// yet (a lookup from a static initialiser).
bool addTableWords(QSet<QString>& known) {
    // A ":/" path is a Qt resource. Resources are registered during static initialisation, so code
    // running earlier in that phase may find no such folder.
    const QDir dir(QStringLiteral(":/l10n/en"));
    if (!dir.exists()) return false;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QHash<QString, QString> table = L10n::tableFromJson(file.readAll());
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            addWords(known, it.key());
            addWords(known, it.value());
        }
    }
    return true;
}

// The mutex guards both other members. A filled set with `complete` still false means the word
// list and system texts are in, but the tables are not.
struct Vocabulary {
    QMutex mutex;
    QSet<QString> words;
    bool complete = false;
};

// Being local to the function, the object is constructed on the first call, so a lookup from
// another static initialiser also finds it ready.
Vocabulary& vocabulary() {
    static Vocabulary v;
    return v;
}

bool isLower(QChar c) { return c.isLower(); }
// Title-case letters such as "ǅ" are a category of their own in Unicode, neither upper nor lower
// case, and count as capitals here.
bool isUpper(QChar c) { return c.isUpper() || c.isTitleCase(); }

}  // namespace

QStringList reportWordParts(QStringView word) {
    QStringList parts;
    qsizetype start = 0;
    // Ends the current part before `at` and starts the next one there. Empty parts are dropped, so
    // leading, trailing or doubled "_" add nothing to the list.
    const auto cut = [&](qsizetype at) {
        if (at > start) parts.append(word.mid(start, at - start).toString());
        start = at;
    };
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        if (c == u'_') {
            cut(i);
            // Moves the start past the "_", which cut() would otherwise leave at the head of the
            // next part.
            start = i + 1;
            continue;
        }
        // The first character of a part has nothing before it to compare with. This also keeps
        // word[i - 1] below inside the word.
        if (i == start) continue;
        const QChar before = word[i - 1];
        // A combining mark is not a digit, but it belongs to the character before it and must not
        // be cut from it.
        const bool digitEdge = before.isDigit() != c.isDigit() && !c.isMark();
        const bool hump = isLower(before) && isUpper(c);
        // "XMLParser": the last capital of a run of capitals starts the next part.
        const bool acronymEnd = i + 1 < word.size() && isUpper(before) && isUpper(c) && isLower(word[i + 1]);
        // With "purgedMLCaches", the hump cuts before "M" and the acronym rule before "C", giving
        // "purged", "ML" and "Caches".
        if (digitEdge || hump || acronymEnd) cut(i);
    }
    // The last part has no edge after it; for an empty word this adds nothing and the list stays
    // empty.
    cut(word.size());
    return parts;
}

// Expects one part as reportWordParts returns it: "lib32" passed whole is not found, though "lib"
// and "32" are.
bool isKnownReportWord(QStringView word) {
    Vocabulary& v = vocabulary();
    // Held through the building too, so other threads wait for the first lookup rather than read a
    // half-filled set.
    QMutexLocker lock(&v.mutex);
    if (!v.complete) {
        // Keeps the two fixed sources from being added again when only the tables are still to
        // come.
        if (v.words.isEmpty()) {
            addWords(v.words, QString::fromUtf8(kReportWords));
            addSystemErrorTexts(v.words);
        }
        // While this stays false, lookups are answered from the words gathered so far, and each
        // one tries the tables again.
        v.complete = addTableWords(v.words);
    }
    return v.words.contains(word.toString().normalized(QString::NormalizationForm_KC).toCaseFolded());
}

}  // namespace quill
