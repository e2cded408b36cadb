/*
 * Reads a data file pair into a DataFilePair, and runs the data file's read on a thread of its
 * own. That thread gathers stored records in m_batch without a lock. Every 4096 records, flush
 * moves them into m_ready under m_mutex, and finish moves the rest and marks the end with any
 * error. Take swaps m_ready out, and rethrows the error only once every record was taken.
 */
#include "datafile/DataFileRead.h"

#include <chrono>

namespace Zentrix {

DataFilePair::DataFilePair(int sheetCols, int configCols, int configRows)
    : sheet(sheetCols, 2, 1, 1), config(configCols, configRows, 0, 0)
{
}

void ReadDataFile(const QString &fileName, DataFilePair &pair, const ReadProgress &progress, const RowStored &stored)
{
    LoadGridText(pair.sheet, DeriveDataFileNames(fileName).data, kDataFileLimits, progress, stored);
}

void ReadCompanionFile(const QString &fileName, DataFilePair &pair)
{
    LoadGridText(pair.config, DeriveDataFileNames(fileName).companion, kCompanionLimits);
    ApplyConfigGrid(pair.config, pair.settings);
}

DataFileRead::DataFileRead(const QString &fileName, DataFilePair &pair)
{
    m_thread = std::thread([this, fileName, &pair] {
        std::exception_ptr error;
        int rows = 0;
        try {
            ReadDataFile(
                fileName, pair,
                [&](double done) {
                    m_done = done;
                    // Foretold once, from the rows stored when progress first passes 0: 5000 rows
                    // at 0.05 gives 100000.
                    if (done > 0 && m_expected == 0)
                        m_expected = static_cast<qint64>(rows / done);
                    return !m_cancel;
                },
                [&](int row) {
                    rows = row;
                    if (row > 0)
                        stored(pair.sheet.RecordOf(row));
                });
        } catch (...) {
            error = std::current_exception();
        }
        // Reached on success and failure alike, so Take always sees the end.
        finish(error);
    });
}

DataFileRead::~DataFileRead()
{
    // Set before the join, so the progress callback answers false and the read stops early.
    m_cancel = true;
    m_thread.join();
}

void DataFileRead::stored(const char *record)
{
    m_batch.push_back(record);
    if (m_batch.size() >= 4096)
        flush();
}

void DataFileRead::flush()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ready.insert(m_ready.end(), m_batch.begin(), m_batch.end());
    m_batch.clear();
    m_wake.notify_one();
}

void DataFileRead::finish(std::exception_ptr error)
{
    flush();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_error = error;
    m_finished = true;
    m_wake.notify_one();
}

bool DataFileRead::Take(std::vector<const char *> &out)
{
    out.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_finished || !m_ready.empty(); });
    out.swap(m_ready);
    if (!out.empty() || !m_finished)
        return true;
    if (m_error)
        std::rethrow_exception(m_error);
    return false;
}

} // namespace Zentrix
