// The layering of the code: ui -> widgets -> services/sync -> data -> core, the program and
// the app on top. Each layer (and each layer's tests) sees only its own folder and the
// layers below, so including a higher or sibling layer's header fails to build; core,
// data, services and sync include no Qt Widgets or Qt PrintSupport header, nor could they
// find one; and no include climbs out of its folder with "../" past the layer folders.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "support/test_env.h"

using namespace Qt::StringLiterals;

namespace {

QString srcDir() {
    return tankora::testing::sourcePath(u"src"_s);
}

// What each place may include from: its own layer and those below. The program (host)
// has no headers of its own and sees what the app sees; tests also see tests/support.
const QMap<QString, QStringList>& sees() {
    static const QMap<QString, QStringList> m = {
        {u"core"_s, {u"core"_s}},
        {u"data"_s, {u"core"_s, u"data"_s}},
        {u"services"_s, {u"core"_s, u"data"_s, u"services"_s}},
        {u"sync"_s, {u"core"_s, u"data"_s, u"sync"_s}},
        {u"widgets"_s, {u"core"_s, u"data"_s, u"services"_s, u"sync"_s, u"widgets"_s}},
        {u"ui"_s, {u"core"_s, u"data"_s, u"services"_s, u"sync"_s, u"widgets"_s, u"ui"_s}},
        {u"app"_s, {u"core"_s, u"data"_s, u"services"_s, u"sync"_s, u"widgets"_s, u"ui"_s, u"app"_s}},
        {u"host"_s, {u"core"_s, u"data"_s, u"services"_s, u"sync"_s, u"widgets"_s, u"ui"_s, u"app"_s}},
    };
    return m;
}

// The source files below `dir`, subfolders included.
QStringList sourcesIn(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, {u"*.h"_s, u"*.cpp"_s, u"*.h.in"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

// The header an #include line names; empty when the line is no include.
QString includedName(const QString& line) {
    static const QRegularExpression re(u"^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"_s);
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Each include of `file` as "path:line: name" for which `bad(name)` holds.
template <class Bad>
QStringList includesOf(const QString& file, Bad bad) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {file + u": cannot be read"_s};
    QStringList out;
    int no = 0;
    while (!f.atEnd()) {
        ++no;
        const QString name = includedName(QString::fromUtf8(f.readLine()));
        if (!name.isEmpty() && bad(name))
            out << QDir(srcDir()).relativeFilePath(file) + u':' + QString::number(no) + u": "_s + name;
    }
    return out;
}

QSet<QString> filesIn(const char* dir) {
    const QStringList names = QDir(QString::fromUtf8(dir)).entryList(QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// The headers of Qt Widgets and Qt PrintSupport as the installed module folders name them
// (class headers and qfoo.h alike), less those Qt Core and Qt Gui provide as well
// (qshortcut.h, qaction.h... stayed behind in QtWidgets as forwards).
const QSet<QString>& widgetHeaders() {
    static const QSet<QString> names = [] {
        QSet<QString> s = filesIn(TANKORA_QT_WIDGETS_DIR) | filesIn(TANKORA_QT_PRINTSUPPORT_DIR);
        return s - filesIn(TANKORA_QT_CORE_DIR) - filesIn(TANKORA_QT_GUI_DIR);
    }();
    return names;
}

// Whether include `name` is a header of Qt Widgets or Qt PrintSupport.
bool isWidgetHeader(const QString& name) {
    const QStringList parts = name.split(u'/');
    if (parts.contains(u"QtWidgets"_s) || parts.contains(u"QtPrintSupport"_s)) return true;
    return parts.size() == 1 && widgetHeaders().contains(name);
}

// The first header of a layer as an include names it ("data/app_state.h"), or empty.
QString headerOf(const QString& layer) {
    const QString dir =
        layer == u"support"_s ? tankora::testing::sourcePath(u"tests/support"_s) : srcDir() + u'/' + layer;
    for (const QString& f : sourcesIn(dir))
        if (f.endsWith(u".h"_s)) return layer + u'/' + QDir(dir).relativeFilePath(f);
    return {};
}

struct Run {
    int exitCode = -1;
    QString errors;
};

// Preprocesses `source` with the include folders of a build place, as its compiler does.
Run preprocess(const QStringList& includeDirs, const QString& source) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"probe.cpp"_s);
    QFile f(file);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly)) return {-1, u"no temporary file"_s};
    f.write(source.toUtf8());
    f.close();
    QStringList args{u"-std=c++20"_s, u"-E"_s, u"-o"_s, QProcess::nullDevice(), file};
    for (const QString& d : includeDirs) args << u"-I"_s + d;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C"_s);
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(TANKORA_CXX), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, u"the compiler did not finish"_s};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

class TstLayering : public QObject {
    Q_OBJECT

  private slots:
    void widgetHeaderMatcher_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("widgets");
        QTest::newRow("class header") << u"#include <QWidget>"_s << true;
        QTest::newRow("spaced directive") << u"  #  include <QPrinter>"_s << true;
        QTest::newRow("quoted") << u"#include \"QDialog\""_s << true;
        QTest::newRow("module path") << u"#include <QtWidgets/QLabel>"_s << true;
        QTest::newRow("module header") << u"#include <QtPrintSupport>"_s << true;
        QTest::newRow("lower-case file") << u"#include <qapplication.h>"_s << true;
        QTest::newRow("print dialog") << u"#include <QPrintDialog>"_s << true;
        QTest::newRow("gui class") << u"#include <QPainter>"_s << false;
        QTest::newRow("gui file also in QtWidgets") << u"#include <qshortcut.h>"_s << false;
        QTest::newRow("gui module path") << u"#include <QtGui/QAction>"_s << false;
        QTest::newRow("project header") << u"#include \"widgets/nav.h\""_s << false;
        QTest::newRow("commented out") << u"// #include <QWidget>"_s << false;
        QTest::newRow("no include") << u"QWidget* w = nullptr;"_s << false;
    }
    void widgetHeaderMatcher() {
        QFETCH(QString, line);
        QFETCH(bool, widgets);
        const QString name = includedName(line);
        QCOMPARE(!name.isEmpty() && isWidgetHeader(name), widgets);
    }

    void noWidgetsBelowTheWidgetsLayer_data() {
        QTest::addColumn<QString>("layer");
        for (const char* l : {"core", "data", "services", "sync"}) QTest::newRow(l) << QString::fromLatin1(l);
    }
    void noWidgetsBelowTheWidgetsLayer() {
        QFETCH(QString, layer);
        const QStringList files = sourcesIn(srcDir() + u'/' + layer);
        QVERIFY2(!files.isEmpty(), qPrintable(u"no sources under src/"_s + layer));
        QStringList found;
        for (const QString& f : files) found << includesOf(f, isWidgetHeader);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void noIncludeClimbsOut_data() {
        QTest::addColumn<QString>("folder");
        for (const QString& d : QDir(srcDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QTest::newRow(qPrintable(d)) << d;
    }
    void noIncludeClimbsOut() {
        QFETCH(QString, folder);
        QStringList found;
        for (const QString& f : sourcesIn(srcDir() + u'/' + folder))
            found << includesOf(f, [](const QString& name) { return name.split(u'/').contains(u".."_s); });
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // One row per build place (a layer's library, the program, one test program per tests
    // folder) and layer header, and per library and Qt Widgets or PrintSupport class: a
    // visible header is found, any other fails as missing.
    void includeFolders_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("visible");
        QStringList places;
        for (const QString& l : sees().keys()) places << u"src_"_s + l;
        for (const QString& f : QDir(tankora::testing::buildPath(TANKORA_LAYER_PROBES)).entryList({u"tests_*.txt"_s}))
            places << f.chopped(4);
        QStringList layers = sees().value(u"app"_s);
        layers << u"support"_s;
        for (const QString& place : places) {
            const QString layer = place.section(u'_', 1);
            QStringList visible = sees().value(layer);
            if (place.startsWith(u"tests_"_s)) visible << u"support"_s;
            for (const QString& l : layers) {
                const QString header = headerOf(l);
                QTest::addRow("%s: %s", qPrintable(place), qPrintable(header))
                    << place << header << visible.contains(l);
            }
            // Qt Widgets and Qt PrintSupport reach a library only from the widgets layer up.
            if (place.startsWith(u"src_"_s))
                for (const QString& qt : {u"QWidget"_s, u"QPrintDialog"_s})
                    QTest::addRow("%s: %s", qPrintable(place), qPrintable(qt))
                        << place << qt << visible.contains(u"widgets"_s);
        }
    }
    void includeFolders() {
        QFETCH(QString, place);
        QFETCH(QString, header);
        QFETCH(bool, visible);
        QVERIFY2(!header.isEmpty(), "a layer without headers");
        QFile list(tankora::testing::buildPath(TANKORA_LAYER_PROBES) + u'/' + place + u".txt"_s);
        QVERIFY2(list.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(list.fileName()));
        QStringList dirs = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!dirs.isEmpty());

        if (visible) {
            const Run r = preprocess(
                dirs, u"#if !__has_include(\"%1\")\n#error \"%1\" is not visible\n#endif\n"_s.arg(header));
            QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
        } else {
            const Run r = preprocess(dirs, u"#include \"%1\"\n"_s.arg(header));
            QVERIFY2(r.exitCode != 0, qPrintable(header + u" is visible"_s));
            // g++ words it "<name>: No such file or directory", clang "'<name>' file not found".
            QVERIFY2(r.errors.contains(header + u": No such file or directory"_s) ||
                         r.errors.contains(u'\'' + header + u"' file not found"_s),
                     qPrintable(r.errors));
        }
    }
};

TANKORA_TEST_MAIN(TstLayering)
#include "tst_layering.moc"
