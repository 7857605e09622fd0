#include "mainwindow/stackorder.h"

#include "images/tiffdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Rising energy with every energy that is no number after all others: an order a sort can rely on, which
// < alone is not where a NaN takes part.
bool lowerEnergy(double a, double b)
{
    return std::isnan(b) ? !std::isnan(a) : a < b;
}

} // namespace

void StackOrder::follow(const QVector<TiffData *> &stack)
{
    const int n = stack.size();
    bool same = m_valid && m_images.size() == size_t(n);
    for (int i = 0; same && i < n; ++i)
        same = m_images[size_t(i)] == stack[i] && m_energyBits[size_t(i)] == bitsOf(stack[i]->energy);
    if (same)
        return;
    // Renewed in full or, where memory runs out part way, again at the next call.
    m_valid = false;
    m_images.assign(stack.cbegin(), stack.cend());
    m_energyBits.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_energyBits[size_t(i)] = bitsOf(stack[i]->energy);
    m_positions.resize(n);
    std::iota(m_positions.begin(), m_positions.end(), 0);
    // Stable by the positions themselves: a sort that takes no memory of its own, where a stable sort would
    // take (and quietly do without) a buffer.
    std::sort(m_positions.begin(), m_positions.end(), [&stack](int a, int b) {
        const double ea = stack[a]->energy, eb = stack[b]->energy;
        return lowerEnergy(ea, eb) || (!lowerEnergy(eb, ea) && a < b);
    });
    m_lastOfEach.clear();
    m_lastOfEach.reserve(n);
    for (int k = 0; k < n; ++k) {
        TiffData *image = stack[m_positions[k]];
        // The images of one energy lie side by side, the last of the stack last.
        if (k + 1 < n && stack[m_positions[k + 1]]->energy == image->energy)
            continue;
        m_lastOfEach.append(image);
    }
    m_valid = true;
}
