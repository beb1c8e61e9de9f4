/*
 * Shows one query result as a flat Qt table model for grid views. Display text comes from a
 * column's own formatter when one is set, and otherwise from a default chosen by the column's
 * type. Each column also has its own alignment. Both can be set directly or through setHeaderData
 * with custom roles. FTrocaResultado swaps in new rows with the same columns, signalling a removal
 * and then an insertion.
 */
#include "UModeloGrade.h"

#include "UGenerico.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

// Both per-column vectors are sized from the column count of the result just moved in: formatters
// start empty, alignment starts left and vertically centred.
TModeloGrade::TModeloGrade(TResultadoSql pResultado, QObject* pDono)
    : QAbstractTableModel(pDono), vResultado(std::move(pResultado)),
      vFormatadores(static_cast<size_t>(vResultado.Colunas())),
      vAlinhamentos(static_cast<size_t>(vResultado.Colunas()), Qt::AlignLeft | Qt::AlignVCenter)
{
}

int TModeloGrade::rowCount(const QModelIndex& pPai) const
{
    // A flat table: a valid parent index has no children.
    return pPai.isValid() ? 0 : vResultado.Linhas();
}

int TModeloGrade::columnCount(const QModelIndex& pPai) const
{
    return pPai.isValid() ? 0 : vResultado.Colunas();
}

QString TModeloGrade::FTextoPadrao(const QVariant& pValor, TTipoColuna pTipo)
{
    // A null (an invalid QVariant) shows as empty text, whatever the column's type.
    if (!pValor.isValid())
        return {};
    switch (pTipo) {
    case TTipoColuna::Data:
        return TGenerico::FFormataData(pValor.toDate());
    case TTipoColuna::Hora:
        return TGenerico::FFormataHora(pValor.toTime());
    case TTipoColuna::DataHora:
        return TGenerico::FFormataData(pValor.toDateTime().date()) + QLatin1Char(' ') +
               TGenerico::FFormataHora(pValor.toDateTime().time());
    case TTipoColuna::Decimal:
    case TTipoColuna::Flutuante:
        return TGenerico::FFormataGeral(pValor.toDouble());
    default:
        return pValor.toString();
    }
}

QVariant TModeloGrade::data(const QModelIndex& pIndice, int pPapel) const
{
    // Out-of-range indexes are rejected before the per-column vectors are indexed.
    if (!checkIndex(pIndice, CheckIndexOption::IndexIsValid))
        return {};
    const auto coluna = static_cast<size_t>(pIndice.column());
    const QVariant& valor = vResultado.Valor(pIndice.row(), pIndice.column());
    switch (pPapel) {
    case Qt::DisplayRole:
        // A column's formatter takes precedence over the type default; EditRole gives the raw
        // value.
        return vFormatadores[coluna] ? vFormatadores[coluna](valor) : FTextoPadrao(valor, Tipo(pIndice.column()));
    case Qt::EditRole:
        return valor;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(vAlinhamentos[coluna]);
    default:
        return {};
    }
}

QVariant TModeloGrade::headerData(int pSecao, Qt::Orientation pSentido, int pPapel) const
{
    const bool coluna = pSentido == Qt::Horizontal && pSecao >= 0 && pSecao < vResultado.Colunas();
    // The cDecimal role is answered for either orientation: it is true only for an in-range
    // horizontal section whose type is Decimal or Flutuante.
    if (pPapel == UPapeisGrade::cDecimal)
        return coluna && (Tipo(pSecao) == TTipoColuna::Decimal || Tipo(pSecao) == TTipoColuna::Flutuante);
    if (pPapel != Qt::DisplayRole)
        return {};
    if (pSentido == Qt::Vertical)
        return pSecao + 1;
    return coluna ? Nome(pSecao) : QVariant();
}

bool TModeloGrade::setHeaderData(int pSecao, Qt::Orientation pSentido, const QVariant& pValor, int pPapel)
{
    if (pSentido != Qt::Horizontal || pSecao < 0 || pSecao >= vResultado.Colunas())
        return false;
    if (pPapel == UPapeisGrade::cFormatador && pValor.canConvert<TFormatador>()) {
        PDefineFormatador(pSecao, pValor.value<TFormatador>());
        return true;
    }
    if (pPapel == UPapeisGrade::cAlinhamento) {
        PDefineAlinhamento(pSecao, pValor.value<Qt::Alignment>());
        return true;
    }
    return false;
}

void TModeloGrade::PDefineFormatador(int pColuna, TFormatador pFormatador)
{
    // at() throws on a bad column. The signal is skipped on zero rows, where index(rowCount() - 1,
    // ...) would be invalid.
    vFormatadores.at(static_cast<size_t>(pColuna)) = std::move(pFormatador);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, pColuna), index(rowCount() - 1, pColuna), {Qt::DisplayRole});
}

void TModeloGrade::PDefineAlinhamento(int pColuna, Qt::Alignment pAlinhamento)
{
    vAlinhamentos.at(static_cast<size_t>(pColuna)) = pAlinhamento;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, pColuna), index(rowCount() - 1, pColuna), {Qt::TextAlignmentRole});
}

bool TModeloGrade::FMesmasColunas(const TResultadoSql& pResultado) const
{
    return pResultado.Nomes() == vResultado.Nomes() && pResultado.Tipos() == vResultado.Tipos();
}

TResultadoSql TModeloGrade::FTrocaResultado(TResultadoSql pNovo)
{
    Q_ASSERT(FMesmasColunas(pNovo));
    const int antigas = vResultado.Linhas();
    if (antigas > 0)
        beginRemoveRows({}, 0, antigas - 1);
    // The old result is held as empty, with the new columns, while removal is signalled, so views
    // see zero rows in between. The old result is then handed back to the caller.
    TResultadoSql antigo = std::exchange(vResultado, TResultadoSql(pNovo.Nomes(), pNovo.Tipos()));
    if (antigas > 0)
        endRemoveRows();
    if (pNovo.Linhas() > 0)
        beginInsertRows({}, 0, pNovo.Linhas() - 1);
    // The insertion is signalled only for a non-empty result, matching the begin call above, which
    // tested the same row count before the move.
    vResultado = std::move(pNovo);
    if (vResultado.Linhas() > 0)
        endInsertRows();
    return antigo;
}
