#pragma once
// A small page-layout engine over libharu for the shop's receipts and statements.
//
// A document is a description made only of texts and numbers (no pointers into the
// app), so it can be built on the UI thread, where the texts are looked up, and turned
// into bytes on a worker. Blocks are stacked top to bottom in one column; the engine
// measures every text with libharu's own metrics of its faces, wraps what does not
// fit, and breaks pages where a block would cross the bottom.
//
// Text is set in the standard Helvetica faces in WinAnsiEncoding (Windows-1252) where
// they have the character; Arabic script (Urdu names) in the Noto Naskh Arabic face,
// joined and ordered right to left; other signs (the rupee sign U+20A8, an emoji) in
// Noto Sans, else DejaVu Sans. Those faces are drawn as their outlines over an unseen
// text layer that gives a reader the letters as typed; anything no face here has is one
// drawn box, never "?". The faces are read from fonts/ beside the program first.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace tankora::pdf {

// libharu refused a call (bad size, out of memory, ...). Carries its error codes.
class PdfError : public std::runtime_error {
  public:
    PdfError(unsigned long code, unsigned long detail);
    unsigned long code() const { return code_; }
    unsigned long detail() const { return detail_; }

  private:
    unsigned long code_;
    unsigned long detail_;
};

// 1 mm in points.
inline constexpr double kMm = 72.0 / 25.4;

enum class Face { regular, bold, oblique, boldOblique };
enum class Align { left, center, right };
// The direction a paragraph reads in: the page's (left to right, an Urdu name inside it
// right to left), or `automatic`, that of its first letter with a direction, as a text
// field shows what was typed into it (a note typed in Urdu reads right to left as a
// whole, its Latin words and numbers inside it left to right).
enum class Direction { ltr, automatic };

struct Rgb {
    double r = 0, g = 0, b = 0;
    static constexpr Rgb hex(unsigned v) {
        return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
    }
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{1, 1, 1};
inline constexpr Rgb kNavy = Rgb::hex(0x020033);
inline constexpr Rgb kGrey = Rgb::hex(0x6B7B83);

struct Style {
    double size = 8.5;
    Face face = Face::regular;
    Rgb color = kBlack;
};

// A piece of text in one style; a paragraph is a list of them.
struct Span {
    QString text;
    Style style;
};

struct Margins {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct PageFormat {
    double width = 0;
    // 0 for a roll: the page is as long as its content plus the margins.
    double height = 0;
    Margins margins;
    bool roll() const { return height <= 0; }
    double printableWidth() const { return width - margins.left - margins.right; }
};

// The longest page libharu (and Acrobat) accept; a longer roll continues on a second page.
inline constexpr double kMaxPageSide = 14400;

// Measures with the document's fonts and draws on its current page (pdf_layout.cpp).
class Surface;

// One piece of the column: knows its height at a width and draws itself.
class Block {
  public:
    virtual ~Block() = default;
    virtual double height(const Surface& s, double width) const = 0;
    // The width it needs without wrapping (for blocks set beside another).
    virtual double naturalWidth(const Surface& s) const = 0;
    // `top` is measured down from the page's top edge.
    virtual void draw(Surface& s, double x, double top, double width) const = 0;
};
using BlockPtr = std::shared_ptr<const Block>;

// Empty space.
BlockPtr gap(double height);
// A wrapped paragraph of spans, each line aligned; a line feed starts a new line.
BlockPtr paragraph(std::vector<Span> spans, Align align = Align::left, Direction dir = Direction::ltr);
BlockPtr text(const QString& text, Style style, Align align = Align::left, Direction dir = Direction::ltr);
// A text on a coloured band across the column, `padV` above and below the text.
BlockPtr bar(const QString& text, Style style, Rgb background, double padV, Align align = Align::center);
// Label at the left taking what the value leaves, value at the right at its natural
// width, both centred vertically and in the same size. A row that does not fit on one
// line is set smaller, down to kRowMinScale of its size; only beyond that does it wrap
// (the value only when it alone would crowd out the label).
inline constexpr double kRowMinScale = 0.75;
BlockPtr row(const QString& label, const QString& value, Style style, double padTop = 1,
             double padBottom = 1);
// A dashed line across the column, centred in a band, with space above and below.
BlockPtr dashedRule(double thickness = 0.6, double dash = 3, double dashGap = 3, double band = 1,
                    double spaceAbove = 3, double spaceBelow = 3);

// One cell of a line of columns: its share of the width, alignment and text.
struct Cell {
    QString text;
    double share = 1;
    Align align = Align::left;
    // Never broken at its blanks (a quantity such as "12.5 kg"): the whole text is
    // treated as one word.
    bool whole = false;
};
// A line of columns dividing the width by shares; every cell wraps within its own width.
// A word (or a whole cell) wider than its cell is not broken: it reaches into room its
// neighbours leave empty on the line, else its cell's text is set smaller until it fits.
BlockPtr columns(std::vector<Cell> cells, Style style, double padTop = 0, double padBottom = 0);
// Blocks one under the other.
BlockPtr stack(std::vector<BlockPtr> blocks);
// `left` takes the width `right` leaves; `right` sits at its natural width; tops aligned.
BlockPtr beside(BlockPtr left, BlockPtr right, double spacing = 8);

// A ruled table whose head row is repeated at the top of every page it runs onto.
struct Table {
    std::vector<double> shares;
    std::vector<Align> aligns;
    std::vector<QString> head;
    std::vector<std::vector<QString>> rows;
    Style headStyle{9, Face::bold, kWhite};
    Rgb headFill = kNavy;
    Style cellStyle{8.5, Face::regular, kBlack};
    double cellPad = 5;   // inner space left and right of every cell
    double cellPadV = 3;  // inner space above and below every cell's text
    double border = 1;    // lines around the table and between rows and columns
};

using Item = std::variant<BlockPtr, Table>;

struct Document {
    PageFormat page;
    // 0: the column fills the printable width; else a box this wide at the top centre.
    double columnWidth = 0;
    // Drawn at the top of every page, above the body.
    std::vector<BlockPtr> pageHeader;
    std::vector<Item> body;
    // Drawn at the bottom of every page, given (page number from 1, page count).
    std::function<BlockPtr(int, int)> pageFooter;
    // Space kept between the body and the footer.
    double footerGap = 6;
    QString title;
    QString author;
};

// The document as PDF bytes. Throws PdfError when libharu fails; never leaks its document.
QByteArray render(const Document& doc);

// Measuring, for tests and for callers that size things themselves: the width in
// points of `text` in `style`, by the metrics of the faces it is set in.
double textWidth(const QString& text, const Style& style);

// Where the face file `fileName` (NotoNaskhArabic-Regular.ttf, ...) is read from: fonts/
// beside the program, else the build's copy, else Debian's folder; empty when none has it.
QString facePath(const QString& fileName);
// How many face files this process has opened so far: each at most once, however many
// documents are made.
int faceFilesRead();

}  // namespace tankora::pdf
