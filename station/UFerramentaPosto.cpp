/*
 * Shared plumbing for the station's reports: it declares the --dir, --dia, --de and --ate options,
 * turns them into a checked date pair and a directory, opens the database named in ZelvioECF.ini,
 * and writes report bytes to stdout. PDefineOpcoesPeriodo must run on the TLinhaComando before
 * FPeriodo or FDiretorio read it. The option names live once in constants, so declaration and
 * lookup agree.
 */
#include "UFerramentaPosto.h"

#include "UArquivoIni.h"
#include "UDiretorioPrograma.h"
#include "UErro.h"
#include "UFirebird.h"
#include "UGenerico.h"
#include "ULinhaComando.h"

#include <QDir>

#include <cstdio>

namespace {

const QString cDir = QStringLiteral("dir");
const QString cDia = QStringLiteral("dia");
const QString cDe = QStringLiteral("de");
const QString cAte = QStringLiteral("ate");

QDate FData(const TLinhaComando& pLinha, const QString& pOpcao)
{
    const QString texto = pLinha.FValor(pOpcao);
    // Only the exact dd/MM/yyyy form of a real date passes; an impossible day such as 31/02/2015
    // is invalid and goes to PErroDeUso.
    const QDate data = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
    if (!data.isValid())
        pLinha.PErroDeUso(QStringLiteral("data inválida em --%1: '%2' (use DD/MM/AAAA).").arg(pOpcao, texto));
    return data;
}

} // namespace

void TFerramentaPosto::PDefineOpcoesPeriodo(TLinhaComando& pLinha)
{
    const QString data = QStringLiteral("DD/MM/AAAA");
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cDir, QStringLiteral("Onde está ZelvioECF.ini (padrão: o diretório do programa)."), QStringLiteral("DIR")));
    pLinha.PAdicionaOpcao(QCommandLineOption(cDia, QStringLiteral("Um só dia (padrão: hoje)."), data));
    pLinha.PAdicionaOpcao(QCommandLineOption(cDe, QStringLiteral("O primeiro dia do período."), data));
    pLinha.PAdicionaOpcao(
        QCommandLineOption(cAte, QStringLiteral("O último dia do período (padrão: hoje; pede --de)."), data));
}

std::pair<QDate, QDate> TFerramentaPosto::FPeriodo(const TLinhaComando& pLinha)
{
    // --dia wins alone. Otherwise --de and --ate each default to today, so no option means today
    // only and --de by itself runs up to today.
    if (pLinha.FTem(cDia)) {
        if (pLinha.FTem(cDe) || pLinha.FTem(cAte))
            pLinha.PErroDeUso(QStringLiteral("--dia não se junta a --de nem a --ate."));
        const QDate dia = FData(pLinha, cDia);
        return {dia, dia};
    }
    if (pLinha.FTem(cAte) && !pLinha.FTem(cDe))
        pLinha.PErroDeUso(QStringLiteral("--ate pede --de."));
    const QDate hoje = QDate::currentDate();
    const QDate de = pLinha.FTem(cDe) ? FData(pLinha, cDe) : hoje;
    const QDate ate = pLinha.FTem(cAte) ? FData(pLinha, cAte) : hoje;
    // For example, a --de later than today with no --ate lands here.
    if (de > ate)
        pLinha.PErroDeUso(QStringLiteral("--de depois de --ate."));
    return {de, ate};
}

QString TFerramentaPosto::FDiretorio(const TLinhaComando& pLinha)
{
    // absolutePath resolves a relative --dir against the current working directory.
    return QDir(pLinha.FTem(cDir) ? pLinha.FValor(cDir) : TDiretorioPrograma::FDiretorioExecutavel()).absolutePath();
}

void TFerramentaPosto::PConecta(TConexaoFirebird& pConexao, const QString& pDiretorio)
{
    const TArquivoIni zelvio(QDir(pDiretorio).filePath(QStringLiteral("ZelvioECF.ini")));
    const QString secao = QStringLiteral("CONEXAO");
    const QString caminho = zelvio.FLeTexto(secao, QStringLiteral("CAMINHO"), QString());
    // Refuses before any connection attempt when the ini names no database.
    if (caminho.isEmpty())
        throw EErro(QStringLiteral("%1 não diz onde está o banco (CONEXAO, CAMINHO).").arg(zelvio.Caminho()));
    const QString senha = zelvio.FLeTexto(secao, QStringLiteral("PASSWORD"), QString());
    try {
        pConexao.PConecta(caminho, zelvio.FLeTexto(secao, QStringLiteral("USER"), QString()),
                          TGenerico::FDescripta(senha, static_cast<int>(senha.size() / 3)), QStringLiteral("RoleName"));
    } catch (const EErro& erro) {
        // The engine inside the connector holds a local file for itself;
        // its own words for that ("lock operation") tell a person nothing.
        const bool local = caminho.startsWith(QLatin1Char('/')) || !caminho.contains(QLatin1Char(':'));
        // Any other failure is rethrown unchanged.
        if (!local || !erro.Mensagem().contains(QStringLiteral("opened with engine instance")))
            throw;
        throw EErro(QStringLiteral("o banco local %1 está aberto por outro programa, quase sempre o conector: um "
                                   "banco local só pode ser lido com o conector fechado. Feche o conector e rode de "
                                   "novo, ou ponha o banco num servidor Firebird (guia do instalador).\rMotivo: %2")
                        .arg(caminho, erro.Mensagem()));
    }
}

void TFerramentaPosto::PEscreve(const QByteArray& pBytes)
{
    std::fwrite(pBytes.constData(), 1, static_cast<size_t>(pBytes.size()), stdout);
    // Flushes after each write, so the bytes reach stdout before the call returns.
    std::fflush(stdout);
}

QString TFerramentaPosto::FTextoPeriodo(const QDate& pDe, const QDate& pAte)
{
    // A single day prints one date instead of a range.
    if (pDe == pAte)
        return QStringLiteral("de %1").arg(TGenerico::FFormataData(pDe));
    return QStringLiteral("de %1 a %2").arg(TGenerico::FFormataData(pDe), TGenerico::FFormataData(pAte));
}
