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
#include <memory>
#include <tuple>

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

// What the command line asks for, read before the program knows whether it
// needs a GUI application.
struct TPedido {
    QDate vDe;
    QDate vAte;
    QString vDiretorio;
    bool vCsv = false;
    bool vEfd = false;
    QString vPdf; // empty: no printed book
};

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

void PEscreve(const TPedido& pPedido, const std::vector<TBicoDia>& pLivro)
{
    if (!pPedido.vPdf.isEmpty())
        TLivroPdf::PGrava(pPedido.vPdf, pLivro, pPedido.vDe, pPedido.vAte);
    else if (pPedido.vEfd)
        PEscreveEfd(pLivro);
    // A spreadsheet takes a file without this mark for the machine's old
    // code page and garbles the accents.
    else if (pPedido.vCsv)
        TFerramentaPosto::PEscreve(QByteArrayLiteral("\xEF\xBB\xBF") + TLivroTextos::FCsv(pLivro).toUtf8());
    else
        TFerramentaPosto::PEscreve(TLivroTextos::FTabela(pLivro, pPedido.vDe, pPedido.vAte).toLocal8Bit());
}

// Help, version and a wrong command line are answered here, by a console
// application: a GUI one would first talk to the platform, and its warnings
// would come before the answer.
TPedido FLePedido(int& pArgc, char** pArgv)
{
    QCoreApplication aplicacao(pArgc, pArgv);
    QCoreApplication::setApplicationName(QStringLiteral("livro-bombas"));
    TLinhaComando linha(cDescricao);
    PDefineOpcoes(linha);
    linha.PLe(QCoreApplication::arguments());
    PConfereSaidas(linha);
    TPedido pedido;
    std::tie(pedido.vDe, pedido.vAte) = TFerramentaPosto::FPeriodo(linha);
    pedido.vDiretorio = TFerramentaPosto::FDiretorio(linha);
    pedido.vCsv = linha.FTem(cCsv);
    pedido.vEfd = linha.FTem(cEfd);
    pedido.vPdf = linha.FTem(cPdf) ? linha.FValor(cPdf) : QString();
    return pedido;
}

// Only the printed book needs fonts and so a platform; with no display,
// the offscreen one draws the same page.
std::unique_ptr<QCoreApplication> FAplicacao(int& pArgc, char** pArgv, const TPedido& pPedido)
{
    if (pPedido.vPdf.isEmpty())
        return std::make_unique<QCoreApplication>(pArgc, pArgv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(pArgc, pArgv);
}

} // namespace

int main(int argc, char** argv)
{
    const TPedido pedido = FLePedido(argc, argv);
    const std::unique_ptr<QCoreApplication> aplicacao = FAplicacao(argc, argv, pedido);
    QCoreApplication::setApplicationName(QStringLiteral("livro-bombas"));
    std::vector<TBicoDia> livro;
    try {
        // Read-only transactions: the book holds back neither the
        // connector's writes nor the point of sale's.
        TConexaoFirebird conexao(true);
        TFerramentaPosto::PConecta(conexao, pedido.vDiretorio);
        livro = TLivroBombas::FLe(conexao, pedido.vDe, pedido.vAte);
    } catch (const EErro& erro) {
        PAviso(QStringLiteral("o banco não pôde ser lido: %1")
                   .arg(QString(erro.Mensagem()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return 1;
    }
    try {
        PEscreve(pedido, livro);
        return 0;
    } catch (const EErro& erro) {
        PAviso(QStringLiteral("o livro não foi feito: %1").arg(erro.Mensagem()));
        return 1;
    }
}
