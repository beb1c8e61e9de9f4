/*
 * Keeps, per nozzle keyed by slave, pump and nozzle, the price sent in a price change and the
 * price its pump later reports, and turns the mismatches into log and operator text. PEnviado adds
 * or overwrites a nozzle's entry. FResposta records a report only for a nozzle whose request was
 * taken. FConcluida waits for PFimDoEnvio and every requested answer. FNaoConfirmados, with FTexto
 * or FTextoAviso, names the nozzles left over.
 */
#include "UConferenciaTrocaPreco.h"

#include "UGenerico.h"

#include <algorithm>

TConferenciaTrocaPreco::TBico* TConferenciaTrocaPreco::FBico(int pSlave, int pBomba, int pBico)
{
    // A linear search; the pointer it returns points into vBicos, and a later emplace_back may
    // move the elements, so callers use it at once.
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

namespace {

QString FPreco(qint64 pMilesimos)
{
    // 5500 thousandths become 5.5, shown with three decimals after "R$".
    return QStringLiteral("R$") + TGenerico::FFormataNumero(static_cast<double>(pMilesimos) / 1000.0, 3);
}

QString FBicoTexto(const TConferenciaTrocaPreco::TBico& pBico)
{
    return QStringLiteral("Tanque: %1 Bomba: %2 Bico: %3 - enviado %4, ")
               .arg(TGenerico::FCompletaZero(pBico.vSlave, 2), TGenerico::FCompletaZero(pBico.vBomba, 2),
                    TGenerico::FCompletaZero(pBico.vBico, 2), FPreco(pBico.vEnviado)) +
           (pBico.vInformado ? QStringLiteral("a bomba informa ") + FPreco(*pBico.vInformado)
                             : QStringLiteral("a bomba não informou o preço"));
}

QString FCabecalho(size_t pQuantos)
{
    return pQuantos == 1 ? QStringLiteral("A bomba deste bico não ficou com o preço enviado")
                         : QStringLiteral("As bombas destes bicos não ficaram com o preço enviado");
}

} // namespace

QString TConferenciaTrocaPreco::FTexto(const std::vector<TBico>& pBicos)
{
    QString texto = FCabecalho(pBicos.size()) + QLatin1Char(':');
    for (const TBico& b : pBicos)
        texto += QLatin1Char('\r') + FBicoTexto(b);
    return texto + QStringLiteral("\rConfira a bomba e envie o preço de novo (F3 - Alterar Preço).");
}

QString TConferenciaTrocaPreco::FTextoAviso(const std::vector<TBico>& pBicos)
{
    constexpr size_t cMostrados = 2;
    QString texto = FCabecalho(pBicos.size()) + QStringLiteral("; confira e envie de novo (F3):");
    for (size_t i = 0; i < pBicos.size() && i < cMostrados; ++i)
        texto += QLatin1Char('\r') + FBicoTexto(pBicos[i]);
    if (pBicos.size() > cMostrados)
        texto += QStringLiteral(" (e mais %1 no log do dia)").arg(pBicos.size() - cMostrados);
    return texto;
}
