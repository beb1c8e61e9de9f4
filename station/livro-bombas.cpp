// livro-bombas: the day's pump book, nozzle by nozzle: the totaliser at
// opening and closing, the litres sold and the prices charged, for a person,
// a spreadsheet, the accountant's register 1320 or a printed page.
#include "UErro.h"
#include "UFerramentaPosto.h"
#include "UFirebird.h"
#include "ULinhaComando.h"
#include "ULivroBombas.h"
#include "ULivroPdf.h"
#include "ULivroTextos.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const QString cCsv = QStringLiteral("csv");
const QString cEfd = QStringLiteral("efd");
const QString cPdf = QStringLiteral("pdf");

const QString cDescricao = QStringLiteral(
    "O livro das bombas do dia: para cada bico do cadastro, o encerrante de abertura e de fechamento,\n"
    "os litros pelo medidor e os dos abastecimentos gravados em mvabast, a diferença e os preços\n"
    "cobrados; um registro novo a cada intervenção (encerrante que voltou) e a cada virada do\n"
    "contador. Serve ao LMC e ao registro 1320 da EFD ICMS/IPI.\n"
    "Só lê o banco, com o conector e o caixa funcionando; o banco é o de ZelvioECF.ini em DIR.\n"
    "Sai com 0 quando o livro foi feito; 1 quando o banco não pôde ser lido ou o livro não pôde\n"
    "ser escrito.");

void PDefineOpcoes(TLinhaComando& pLinha)
{
    TFerramentaPosto::PDefineOpcoesPeriodo(pLinha);
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cCsv, QStringLiteral("Para planilha: campos separados por \";\", decimais com \",\", em UTF-8.")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cEfd, QStringLiteral("As linhas do registro 1320 da EFD ICMS/IPI, por dia e tanque.")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cPdf, QStringLiteral("Grava em ARQUIVO o livro para imprimir, uma página por dia."), QStringLiteral("ARQUIVO")));
}

// Only the printed book needs fonts and so a platform; with no display,
// the offscreen one draws the same page.
bool FPedePdf(int pArgc, char** pArgv)
{
    for (int i = 1; i < pArgc; ++i)
        if (std::strcmp(pArgv[i], "--pdf") == 0 || std::strncmp(pArgv[i], "--pdf=", 6) == 0)
            return true;
    return false;
}

std::unique_ptr<QCoreApplication> FAplicacao(int& pArgc, char** pArgv)
{
    if (!FPedePdf(pArgc, pArgv))
        return std::make_unique<QCoreApplication>(pArgc, pArgv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(pArgc, pArgv);
}

void PConfereSaidas(const TLinhaComando& pLinha)
{
    if (!pLinha.FArgumentos().isEmpty())
        pLinha.PErroDeUso(QStringLiteral("argumento a mais: '%1'.").arg(pLinha.FArgumentos().first()));
    const int saidas = (pLinha.FTem(cCsv) ? 1 : 0) + (pLinha.FTem(cEfd) ? 1 : 0) + (pLinha.FTem(cPdf) ? 1 : 0);
    if (saidas > 1)
        pLinha.PErroDeUso(QStringLiteral("--csv, --efd e --pdf não se juntam: peça um de cada vez."));
    if (pLinha.FTem(cPdf) && pLinha.FValor(cPdf).isEmpty())
        pLinha.PErroDeUso(QStringLiteral("--pdf pede o nome do arquivo."));
}

void PAviso(const QString& pTexto)
{
    std::fprintf(stderr, "livro-bombas: %s\n", qPrintable(pTexto));
}

// The NUM_BICO check raises before a single 1320 line is out: the
// accountant gets every line or none.
void PEscreveEfd(const std::vector<TBicoDia>& pLivro)
{
    const QString linhas = TLivroTextos::FEfd(pLivro);
    for (const QString& aviso : TLivroTextos::FAvisosEfd(pLivro))
        PAviso(aviso);
    TFerramentaPosto::PEscreve(linhas.toUtf8());
}

void PEscreve(const TLinhaComando& pLinha, const std::vector<TBicoDia>& pLivro, const QDate& pDe, const QDate& pAte)
{
    if (pLinha.FTem(cPdf))
        TLivroPdf::PGrava(pLinha.FValor(cPdf), pLivro, pDe, pAte);
    else if (pLinha.FTem(cEfd))
        PEscreveEfd(pLivro);
    // A spreadsheet takes a file without this mark for the machine's old
    // code page and garbles the accents.
    else if (pLinha.FTem(cCsv))
        TFerramentaPosto::PEscreve(QByteArrayLiteral("\xEF\xBB\xBF") + TLivroTextos::FCsv(pLivro).toUtf8());
    else
        TFerramentaPosto::PEscreve(TLivroTextos::FTabela(pLivro, pDe, pAte).toLocal8Bit());
}

} // namespace

int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> aplicacao = FAplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("livro-bombas"));
    TLinhaComando linha(cDescricao);
    PDefineOpcoes(linha);
    linha.PLe(QCoreApplication::arguments());
    PConfereSaidas(linha);
    const auto [de, ate] = TFerramentaPosto::FPeriodo(linha);
    std::vector<TBicoDia> livro;
    try {
        // Read-only transactions: the book holds back neither the
        // connector's writes nor the point of sale's.
        TConexaoFirebird conexao(true);
        TFerramentaPosto::PConecta(conexao, TFerramentaPosto::FDiretorio(linha));
        livro = TLivroBombas::FLe(conexao, de, ate);
    } catch (const EErro& erro) {
        PAviso(QStringLiteral("o banco não pôde ser lido: %1")
                   .arg(QString(erro.Mensagem()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return 1;
    }
    try {
        PEscreve(linha, livro, de, ate);
        return 0;
    } catch (const EErro& erro) {
        PAviso(QStringLiteral("o livro não foi feito: %1").arg(erro.Mensagem()));
        return 1;
    }
}
