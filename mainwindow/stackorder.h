#pragma once

#include <QVector>

#include <vector>

class TiffData;

// A stack's images in rising energy, as the spectra of bins take them, whatever order the images arrived
// in: a stable order, so images at one energy keep their stack order (an energy that is no number comes
// after all others). The stack itself stays as loaded: its file list, slider, dark-area levels and
// total-I0 points refer to stack positions. The order is kept between calls and worked out again only
// when the stack or an energy in it has changed, never per bin.
class StackOrder {
public:
    // Brings the order up to date with the stack.
    void follow(const QVector<TiffData *> &stack);

    // The stack positions of the images in rising energy.
    const QVector<int> &positions() const { return m_positions; }
    // The images in rising energy, each energy's last image in stack order alone: the list an I0 sum is
    // interpolated in, so that all images at that energy are divided by that one image.
    const QVector<TiffData *> &lastOfEachEnergy() const { return m_lastOfEach; }

private:
    // The stack as last followed: its images and their energies, bit for bit.
    std::vector<const TiffData *> m_images;
    std::vector<quint64> m_energyBits;
    bool m_valid = true; // the lists below belong to the stack above
    QVector<int> m_positions;
    QVector<TiffData *> m_lastOfEach;
};
