// auditoria-encerrantes: shows, nozzle by nozzle, whether every litre the
// pump's totaliser counted is in a stored fueling.
#include "UAuditoriaEncerrantes.h"
#include "UErro.h"
#include "UFerramentaPosto.h"
#include "UFirebird.h"
#include "ULinhaComando.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString cCsv = QStringLiteral("csv");

const QString cDescricao = QStringLiteral(
    "Confere, bico a bico, se cada litro que o encerrante da bomba contou está num abastecimento\n"
    "gravado em mvabast: cada abastecimento deve começar onde o anterior terminou. Lista cada\n"
    "falta (litros que saíram da bomba sem abastecimento) e cada nova base (encerrante que voltou).\n"
    "Só lê o banco, com o conector e o caixa funcionando; o banco é o de ZelvioECF.ini em DIR.\n"
    "Sai com 0 quando o relatório foi feito, com ou sem faltas; 1 quando o banco não pôde ser lido.");

void PDefineOpcoes(TLinhaComando& pLinha)
{
    TFerramentaPosto::PDefineOpcoesPeriodo(pLinha);
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cCsv, QStringLiteral("Para planilha: campos separados por \";\", decimais com \",\", em UTF-8.")));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("auditoria-encerrantes"));
    TLinhaComando linha(cDescricao);
    PDefineOpcoes(linha);
    linha.PLe(QCoreApplication::arguments());
    if (!linha.FArgumentos().isEmpty())
        linha.PErroDeUso(QStringLiteral("argumento a mais: '%1'.").arg(linha.FArgumentos().first()));
    const auto [de, ate] = TFerramentaPosto::FPeriodo(linha);
    try {
        const QString diretorio = TFerramentaPosto::FDiretorio(linha);
        // Read-only transactions: the report holds back neither the
        // connector's writes nor the point of sale's.
        TConexaoFirebird conexao(true);
        TFerramentaPosto::PConecta(conexao, diretorio);
        const std::vector<TBicoAuditado> bicos = TAuditoriaEncerrantes::FAudita(conexao, de, ate);
        // A spreadsheet takes a file without this mark for the machine's
        // old code page and garbles the accents.
        if (linha.FTem(cCsv))
            TFerramentaPosto::PEscreve(QByteArrayLiteral("\xEF\xBB\xBF") + TAuditoriaEncerrantes::FCsv(bicos).toUtf8());
        else
            TFerramentaPosto::PEscreve(TAuditoriaEncerrantes::FTabela(bicos, de, ate).toLocal8Bit());
        return 0;
    } catch (const EErro& erro) {
        std::fprintf(stderr, "auditoria-encerrantes: o banco não pôde ser lido: %s\n",
                     qPrintable(QString(erro.Mensagem()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return 1;
    }
}
