/*
 * Checks the price each stored fueling charged against the registered price for its nozzle, under
 * one mutex so the registry can be replaced from another thread. FConfere also keeps per-day
 * state, which it resets when the day changes.
 */
#include "UConferenciaPrecos.h"

#include "UEstadoConector.h"

#include <cmath>

TConferenciaPrecos::TMilesimos TConferenciaPrecos::FMilesimos(double pPreco)
{
    // Rounds to the nearest thousandth: 5.7899 gives 5789.9, stored as 5790.
    return std::llround(pPreco * 1000.0);
}

void TConferenciaPrecos::PDefineCadastro(std::map<QString, TMilesimos> pPrecos)
{
    const std::lock_guard trava(vTrava);
    vCadastro = std::move(pPrecos);
}

void TConferenciaPrecos::PAtualizaCadastro(const QString& pCodigo, TMilesimos pPreco)
{
    const std::lock_guard trava(vTrava);
    vCadastro[pCodigo] = pPreco;
}

std::optional<TConferenciaPrecos::TMilesimos> TConferenciaPrecos::FCadastrado(const QString& pCodigo) const
{
    const std::lock_guard trava(vTrava);
    const auto preco = vCadastro.find(pCodigo);
    return preco == vCadastro.end() ? std::nullopt : std::optional(preco->second);
}

bool TConferenciaPrecos::FConfere(const QString& pCodigo, const QString& pCodBico, TMilesimos pCobrado,
                                  const QDate& pDia)
{
    const std::lock_guard trava(vTrava);
    const auto cadastrado = vCadastro.find(pCodigo);
    // A registry that has no price for the nozzle says nothing of its pump.
    if (cadastrado == vCadastro.end() || cadastrado->second <= 0)
        return false;
    // A new day starts the counts and the seen prices afresh, so a divergence already logged
    // yesterday is logged again today.
    if (vDia != pDia) {
        vDia = pDia;
        vRegistrados.clear();
        vDivergentes.clear();
    }
    if (pCobrado == cadastrado->second) {
        TEstadoConector::PPrecoCobrado(pCodBico, pCobrado, cadastrado->second, 0);
        return false;
    }
    // Counts the divergent fuelings per nozzle today; a match is reported with a count of 0.
    const int hoje = ++vDivergentes[pCodigo];
    TEstadoConector::PPrecoCobrado(pCodBico, pCobrado, cadastrado->second, hoje);
    // Gives true only the first time today that this nozzle charges this price.
    return vRegistrados.emplace(pCodigo, pCobrado).second;
}
