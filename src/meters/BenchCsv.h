#pragma once

#include <QString>

namespace Zentrix {

// The further meters' pairs and the computed channels' file of a bench whose meter 1 pair is
// dataFile (NAME.m2.DMM, ..., NAME.computed.csv), named by its bench file NAME.bench.
QString BenchFilePath(const QString &dataFile);
QString BenchSiblingPath(const QString &dataFile, int meter);
QString BenchComputedPath(const QString &dataFile);

// A bench as one CSV table: sample, time, elapsed_s, each meter's columns as the CSV export of one
// meter gives them, prefixed with the meter's name (vin_main_value), the computed channels, then
// date_estimated (and gap_before_s where the run has events). Throws AppError for a file that
// cannot be read or written.
void ExportBenchCsv(const QString &dataFile, const QString &outFile);

} // namespace Zentrix
