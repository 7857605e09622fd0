/*
 * Reorders stack file paths in place by lowered file name, leaving paths whose names compare equal
 * in their given order.
 */
#include "images/filenameorder.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

void sortByFileName(QStringList &paths)
{
    std::vector<std::pair<QString, QString>> keyed; // lowered file name, path
    keyed.reserve(size_t(paths.size()));
    for (const QString &p : paths)
        keyed.emplace_back(QFileInfo(p).fileName().toLower(), p);
    // A stable sort keeps equal names in input order, so a/X.tif and b/x.tif stay as given.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    for (int i = 0; i < paths.size(); ++i)
        paths[i] = keyed[size_t(i)].second;
}
