#include "KeyRegister.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace lavron3 {

std::array<std::uint8_t, kSlotSize> KeyRegisterEntry::slotBytes() const
{
    std::array<std::uint8_t, kSlotSize> bytes{};
    for (int b = 0; b < kCodeBytes; ++b)
        bytes[size_t(b)] = std::uint8_t(code >> (8 * b));
    return bytes;
}

namespace {

// By code; one code's entries in the object list's order, an object's in
// slot order (as they were found). Stable passes of a radix sort: first by
// the place in the list, then by each byte of the code from the last.
void sortByCode(std::vector<KeyRegisterEntry> &entries, size_t objectCount)
{
    std::vector<KeyRegisterEntry> sorted(entries.size());
    auto pass = [&](size_t buckets, auto keyOf) {
        std::vector<size_t> start(buckets + 1);
        for (const KeyRegisterEntry &e : entries)
            ++start[keyOf(e) + 1];
        for (size_t b = 1; b <= buckets; ++b)
            start[b] += start[b - 1];
        for (const KeyRegisterEntry &e : entries)
            sorted[start[keyOf(e)]++] = e;
        entries.swap(sorted);
    };
    pass(objectCount, [](const KeyRegisterEntry &e) { return size_t(e.object); });
    for (int b = 0; b < kCodeBytes; ++b)
        pass(256, [b](const KeyRegisterEntry &e) { return size_t((e.code >> (8 * b)) & 0xFF); });
}

// How many objects hold each code (a run of equal codes in sorted entries),
// names that are the same text counting once.
void countHolders(std::vector<KeyRegisterEntry> &entries, const std::vector<ListedObject> &objects)
{
    std::vector<int> nameId(objects.size());
    QHash<QString, int> ids;
    ids.reserve(qsizetype(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        auto it = ids.find(objects[i].name);
        if (it == ids.end())
            it = ids.insert(objects[i].name, int(ids.size()));
        nameId[i] = it.value();
    }
    std::vector<int> run;
    for (size_t i = 0; i < entries.size();) {
        size_t end = i;
        run.clear();
        while (end < entries.size() && entries[end].code == entries[i].code)
            run.push_back(nameId[entries[end++].object]);
        std::sort(run.begin(), run.end());
        const int distinct = int(std::unique(run.begin(), run.end()) - run.begin());
        for (; i < end; ++i)
            entries[i].objects = distinct;
    }
}

} // namespace

KeyRegister ReadKeyRegister(const TSimpleIniFile &ini, const std::optional<std::array<std::uint8_t, kCodeBytes>> &wanted)
{
    const std::vector<QByteArrayView> headers = ini.headerLines();
    // While reading, an entry's object is the index of its header line.
    std::vector<KeyRegisterEntry> entries;
    std::vector<char> holds(headers.size());   // 1: keys listed, 2: an entry that is not a key code
    std::vector<std::exception_ptr> failures(headers.size());
    KeyTable t;
    for (size_t h = 0; h < headers.size(); ++h) {
        if (!IsListedHeader(headers[h]))
            continue;
        try {
            // A name reads the first section of that name, as a lookup by
            // the listed name does.
            FetchKeySlots(ini, headers[h].sliced(1, headers[h].size() - 2), t);
        } catch (const IniError &) {
            failures[h] = std::current_exception();
            holds[h] = 2;
            continue;
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!t.present(slot))
                continue;
            if (wanted && !std::equal(wanted->begin(), wanted->end(), t.slot(slot)))
                continue;
            KeyRegisterEntry e;
            for (int b = kCodeBytes - 1; b >= 0; --b)
                e.code = (e.code << 8) | t.slot(slot)[b];
            e.object = std::uint32_t(h);
            e.slot = std::uint8_t(slot + 1);
            e.mark = t.mark(slot);
            entries.push_back(e);
            holds[h] = 1;
        }
    }
    KeyRegister r;
    r.objects = ListObjects(ini, [&](qsizetype h) { return holds[size_t(h)] != 0; });
    std::vector<std::uint32_t> rank(headers.size());
    for (size_t i = 0; i < r.objects.size(); ++i)
        rank[size_t(r.objects[i].header)] = std::uint32_t(i);
    // An entry that is not a key code stops the register at the first such
    // object in list order.
    for (const ListedObject &o : r.objects)
        if (failures[size_t(o.header)])
            std::rethrow_exception(failures[size_t(o.header)]);
    for (KeyRegisterEntry &e : entries)
        e.object = rank[e.object];
    sortByCode(entries, r.objects.size());
    countHolders(entries, r.objects);
    r.entries = std::move(entries);
    return r;
}

} // namespace lavron3
