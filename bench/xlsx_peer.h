#pragma once
// The peer of our XLSX writer: the same cells of an export table written by
// libxlsxwriter, with the same styles (bold header on a dark fill, "#,##0.00" money,
// "#,##0" numbers), column widths, frozen header row and filter.
#include <QString>

#include "services/exporter.h"

namespace tankora::bench {

// Writes `t` to `path` with libxlsxwriter. `constantMemory` writes row by row with
// inline strings, as ours does; otherwise strings go to the shared string table.
// Throws std::runtime_error when libxlsxwriter reports a failure.
void writePeerXlsx(const QString& path, const QString& title, const exporter::Table& t, bool constantMemory);

}  // namespace tankora::bench
