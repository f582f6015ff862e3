#pragma once
// Placeholder entries: catalogue rows whose revisions are empty records, never matched, so that a
// derivation can report the symbol with the entry's name, type, convention and parameters. The
// two questions below are asked of different databases and must not be swapped.
#include <cstdint>

#include "lib/oovpa.h"

// Of a catalogue row (no recorded revisions yet): any revision of its own makes it a placeholder,
// and it takes no records, since the catalogue holds no other revisions.
inline bool Fenxi_CatalogueRowTakesNoRecords(const OOVPATable &row) {
    return row.RevisionCount != 0;
}

// Of an assembled database, where recorded entries carry revisions too: a placeholder has
// revisions and every one of them is an empty record.
inline bool Fenxi_EveryRevisionEmpty(const OOVPATable &entry) {
    if (entry.RevisionCount == 0)
        return false;
    for (std::uint32_t r = 0; r < entry.RevisionCount; ++r)
        if (entry.Revisions[r].Oovpa != nullptr && entry.Revisions[r].Oovpa->Count != 0)
            return false;
    return true;
}
