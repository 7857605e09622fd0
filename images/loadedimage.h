#pragma once

#include "images/tiffdata.h"

#include <QMetaType>

#include <atomic>
#include <memory>

// An image record on its way from a loader thread to its stack. It owns the record until a receiver takes
// it. Copies share the one record (a queued signal copies its arguments), and the last copy frees a record
// that nobody took: an image whose signal is dropped on the way (its receiver gone, its queue discarded)
// is freed rather than leaked.
class LoadedImage {
public:
    LoadedImage() = default;
    explicit LoadedImage(std::unique_ptr<TiffData> data) : m_slot(std::make_shared<Slot>(data.release())) {}
    // Takes ownership of data.
    explicit LoadedImage(TiffData *data) : LoadedImage(std::unique_ptr<TiffData>(data)) {}

    // The record while no receiver has taken it, else null.
    TiffData *get() const { return m_slot ? m_slot->data.load() : nullptr; }
    // The record for the first caller of any copy; null for every later one.
    std::unique_ptr<TiffData> take()
    {
        return std::unique_ptr<TiffData>(m_slot ? m_slot->data.exchange(nullptr) : nullptr);
    }

private:
    struct Slot {
        explicit Slot(TiffData *d) : data(d) {}
        ~Slot() { delete data.load(); }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        std::atomic<TiffData *> data;
    };
    std::shared_ptr<Slot> m_slot;
};

Q_DECLARE_METATYPE(LoadedImage)
