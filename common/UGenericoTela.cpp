// The helpers of TGenerico that put something before the operator; the rest
// of the class needs no widgets and lives in UGenerico.cpp.
#include "UGenerico.h"

#include "UMensagem.h"
#include "UPapeisGrade.h"

#include <QTableView>

bool TGenerico::FRetornaErroConcentrador(int pMetodo)
{
    if (pMetodo == 1)
        return true;
    // Only a code that has a text brings up a dialog; any other code besides 1 returns false
    // without telling the operator.
    const QString texto = FTextoErroConcentrador(pMetodo);
    if (!texto.isEmpty())
        TFrmMensagem::FMessageDlg(texto, tmAlerta, bmOk, 0);
    return false;
}

void TGenerico::FormataDecimal(const QVariant& Campo, QString& Texto, bool DisplayText)
{
    (void)DisplayText;
    // An invalid value shows as zero, so 12.5 reads "12.500" and a null reads "0.000", both with
    // the workstation's separator.
    Texto = FFormataNumero(Campo.isValid() ? Campo.toDouble() : 0.0, 3);
}

void TGenerico::PFormataCamposGrid(QTableView* pGrid)
{
    QAbstractItemModel* const modelo = pGrid->model();
    // With no model there are no columns, so the call does nothing.
    if (!modelo)
        return;
    for (int coluna = 0; coluna < modelo->columnCount(); ++coluna) {
        // Columns that do not answer true for cDecimal keep their default alignment and text.
        if (modelo->headerData(coluna, Qt::Horizontal, UPapeisGrade::cDecimal).toBool()) {
            modelo->setHeaderData(coluna, Qt::Horizontal,
                                  QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)),
                                  UPapeisGrade::cAlinhamento);
            // The lambda captures nothing, so it never refers to this call's grid or model after
            // the call returns.
            const UPapeisGrade::TFormatador formatador = [](const QVariant& pValor) {
                QString texto;
                FormataDecimal(pValor, texto, true);
                return texto;
            };
            modelo->setHeaderData(coluna, Qt::Horizontal, QVariant::fromValue(formatador), UPapeisGrade::cFormatador);
        }
        // Widths match the header's display text exactly, case included, and are checked for every
        // column, numeric or not.
        const QString nome = modelo->headerData(coluna, Qt::Horizontal).toString();
        if (nome == QLatin1String("DATA"))
            pGrid->setColumnWidth(coluna, 100);
        if (nome == QLatin1String("ID"))
            pGrid->setColumnWidth(coluna, 60);
    }
}
