#pragma once

#include <QString>

#include <vector>

// The nozzles' letters that had not reached bombas when the program ended,
// kept in a file of the program's directory for the next start. The file is
// replaced whole and synced, so a power cut leaves the old letters or the
// new ones, never a mix.
class TStatusGuardados {
public:
    struct TLetra {
        bool vBomba = false; // the whole pump: vBico does not count
        QString vLetra;
        int vTanque = 0, vNumBomba = 0, vBico = 0;
        bool operator==(const TLetra&) const = default;
        // The concentrator code of the nozzle, or the pump code.
        QString FCodigo() const;
    };

    // "bico 010203 L" or "bomba 0104 B", one a line. A line that cannot be
    // read is left out: a wrong letter is worse than none, and the pumps
    // report their state again after a start.
    static std::vector<TLetra> FLe(const QString& pCaminho);
    // Raises EErro when the file cannot be written; it is then as it was.
    static void PGrava(const QString& pCaminho, const std::vector<TLetra>& pLetras);
};
