#include "UConferenciaTrocaPreco.h"

#include "UGenerico.h"

#include <algorithm>

TConferenciaTrocaPreco::TBico* TConferenciaTrocaPreco::FBico(int pSlave, int pBomba, int pBico)
{
    const auto achado = std::find_if(vBicos.begin(), vBicos.end(), [&](const TBico& b) {
        return b.vSlave == pSlave && b.vBomba == pBomba && b.vBico == pBico;
    });
    return achado == vBicos.end() ? nullptr : &*achado;
}

void TConferenciaTrocaPreco::PEnviado(int pSlave, int pBomba, int pBico, qint64 pMilesimos, bool pPedido)
{
    TBico* bico = FBico(pSlave, pBomba, pBico);
    if (!bico)
        bico = &vBicos.emplace_back();
    *bico = TBico{pSlave, pBomba, pBico, pMilesimos, pPedido, std::nullopt};
}

bool TConferenciaTrocaPreco::FResposta(int pSlave, int pBomba, int pBico, qint64 pMilesimos)
{
    TBico* bico = FBico(pSlave, pBomba, pBico);
    if (!bico || !bico->vPedido)
        return false;
    bico->vInformado = pMilesimos;
    return true;
}

bool TConferenciaTrocaPreco::FConcluida() const
{
    return vFimDoEnvio &&
           std::all_of(vBicos.begin(), vBicos.end(), [](const TBico& b) { return !b.vPedido || b.vInformado; });
}

std::vector<TConferenciaTrocaPreco::TBico> TConferenciaTrocaPreco::FNaoConfirmados() const
{
    std::vector<TBico> bicos;
    std::copy_if(vBicos.begin(), vBicos.end(), std::back_inserter(bicos),
                 [](const TBico& b) { return b.vInformado != b.vEnviado; });
    return bicos;
}

QString TConferenciaTrocaPreco::FTexto(const std::vector<TBico>& pBicos)
{
    const auto preco = [](qint64 pMilesimos) {
        return QStringLiteral("R$") + TGenerico::FFormataNumero(static_cast<double>(pMilesimos) / 1000.0, 3);
    };
    QString texto = pBicos.size() == 1 ? QStringLiteral("A bomba deste bico não ficou com o preço enviado:\r")
                                       : QStringLiteral("As bombas destes bicos não ficaram com o preço enviado:\r");
    for (const TBico& b : pBicos) {
        texto += QStringLiteral("\rTanque: %1 Bomba: %2 Bico: %3 - enviado %4, ")
                     .arg(TGenerico::FCompletaZero(b.vSlave, 2), TGenerico::FCompletaZero(b.vBomba, 2),
                          TGenerico::FCompletaZero(b.vBico, 2), preco(b.vEnviado));
        texto += b.vInformado ? QStringLiteral("a bomba informa ") + preco(*b.vInformado)
                              : QStringLiteral("a bomba não informou o preço");
    }
    return texto + QStringLiteral("\r\rConfira a bomba e envie o preço de novo (F3 - Alterar Preço).");
}
