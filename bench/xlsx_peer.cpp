/*
 * Writes one export table to an XLSX file with libxlsxwriter: a single sheet named from the title,
 * four cell formats, and column widths measured before any cell is written. The header row is then
 * written in row 0 and each table row below it, in order. Closing the workbook writes the file,
 * and a failure there is thrown like a failed create.
 */
#include "xlsx_peer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tankora::bench {

void writePeerXlsx(const QString& path, const QString& title, const exporter::Table& t, bool constantMemory) {
    const std::string file = path.toStdString();
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter flushes a row once a later row starts, so the loops
    // below must write rows in increasing order.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    if (!wb) throw std::runtime_error("libxlsxwriter: cannot create the workbook");
    const std::string sheetName = exporter::sheetName(title).toStdString();
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.c_str());

    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_font_color(head, 0xFFFFFF);
    format_set_bg_color(head, 0x020033);
    format_set_pattern(head, LXW_PATTERN_SOLID);
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* number = workbook_add_format(wb);
    format_set_num_format(number, "#,##0");
    lxw_format* kg = workbook_add_format(wb);
    format_set_num_format(kg, "#,##0.0##");

    const auto ncols = lxw_col_t(t.headers.size());
    // Widths as ours judges them: header and the first 500 rows, 10 to 60 characters.
    std::vector<qsizetype> widths(ncols);
    for (lxw_col_t c = 0; c < ncols; ++c) widths[c] = t.headers[c].size();
    for (qsizetype r = 0; r < std::min<qsizetype>(t.rows, 500); ++r)
        for (lxw_col_t c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            // Numbers count the length of their formatted text plus 4; strings count their own
            // length.
            const qsizetype len = std::holds_alternative<double>(v)
                                      ? exporter::num(std::get<double>(v)).size() + 4
                                      : std::get<QString>(v).size();
            widths[c] = std::max(widths[c], len);
        }
    for (lxw_col_t c = 0; c < ncols; ++c)
        worksheet_set_column(ws, c, c, double(std::clamp<qsizetype>(widths[c] + 2, 10, 60)), nullptr);
    worksheet_freeze_panes(ws, 1, 0);
    // The filter runs from the header in row 0 down to row t.rows, which is the last data row.
    worksheet_autofilter(ws, 0, 0, lxw_row_t(t.rows), ncols - 1);

    for (lxw_col_t c = 0; c < ncols; ++c)
        worksheet_write_string(ws, 0, c, t.headers[c].toStdString().c_str(), head);
    std::string text;
    for (qsizetype r = 0; r < t.rows; ++r) {
        const auto row = lxw_row_t(r + 1);
        for (lxw_col_t c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            if (const double* d = std::get_if<double>(&v)) {
                // Money and kg columns get their own formats; any other numeric kind uses "#,##0".
                lxw_format* f = t.kinds[c] == ExportKind::money ? money : t.kinds[c] == ExportKind::kg ? kg : number;
                worksheet_write_number(ws, row, c, *d, f);
            } else if (const QString& s = std::get<QString>(v); !s.isEmpty()) {
                text = s.toStdString();
                worksheet_write_string(ws, row, c, text.c_str(), nullptr);
            }
        }
    }
    // Problems met while the file is written are reported here.
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("libxlsxwriter: cannot write " + file);
}

}  // namespace tankora::bench
