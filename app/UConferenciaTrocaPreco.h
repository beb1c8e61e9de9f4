#pragma once

#include <QString>

#include <optional>
#include <vector>

// The price change asks each pump it sent a price to for its price back:
// a pump may acknowledge a new price and keep charging the old one, and
// nothing else would tell before the day's takings do. The answers come as
// price-per-litre reports, while the change is still showing its messages.
class TConferenciaTrocaPreco {
public:
    struct TBico {
        int vSlave = 0;
        int vBomba = 0;
        int vBico = 0;
        qint64 vEnviado = 0; // thousandths per litre
        bool vPedido = false; // the pump took the request for its price
        std::optional<qint64> vInformado;
    };

    // A price the pump acknowledged; pPedido: the request for it back was
    // taken. The same nozzle sent twice is checked against the later price.
    void PEnviado(int pSlave, int pBomba, int pBico, qint64 pMilesimos, bool pPedido);
    // A pump's price report; false when no nozzle of this change waits for it.
    bool FResposta(int pSlave, int pBomba, int pBico, qint64 pMilesimos);
    // Nothing more will be sent.
    void PFimDoEnvio() { vFimDoEnvio = true; }
    // Sent, and every pump that took the request has answered.
    bool FConcluida() const;

    // The nozzles whose pump reports another price, or none.
    std::vector<TBico> FNaoConfirmados() const;
    // What the log keeps: one line per nozzle.
    static QString FTexto(const std::vector<TBico>& pBicos);
    // What the operator is shown: the message window has room for three
    // lines, so two nozzles, and the rest left to the log.
    static QString FTextoAviso(const std::vector<TBico>& pBicos);

private:
    TBico* FBico(int pSlave, int pBomba, int pBico);

    std::vector<TBico> vBicos;
    bool vFimDoEnvio = false;
};
