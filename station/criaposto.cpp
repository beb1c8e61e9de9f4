// criaposto: makes a station database and points the connector at it.
#include "UDiretorioPrograma.h"
#include "UEstacao.h"
#include "UErro.h"
#include "UFerramentaPosto.h"
#include "UFirebird.h"
#include "ULinhaComando.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString cDir = QStringLiteral("dir");
const QString cBanco = QStringLiteral("banco");
const QString cUsuario = QStringLiteral("usuario");
const QString cSenha = QStringLiteral("senha");
const QString cSemDemo = QStringLiteral("sem-demo");
const QString cCodifica = QStringLiteral("codifica");
const QString cPrecosBombas = QStringLiteral("precos-bombas");

const QString cDescricao = QStringLiteral(
    "Cria o banco do posto, com as tabelas do conector e, sem --sem-demo, o cadastro de um\n"
    "posto de demonstração; grava ZelvioECF.ini (e ConcentradorTarnex.ini do demo) em DIR.\n"
    "Nunca mexe num arquivo de banco que já existe.\n"
    "  criaposto --codifica SENHA   mostra a senha na forma gravada em ZelvioECF.ini\n"
    "  criaposto --precos-bombas    mostra o preço cadastrado de cada bico como fcmsim precos o lê");

// Only --usuario and --senha carry a default value, so FValor on them always has one; --dir and
// --banco fall back in main when absent.
void PDefineOpcoes(TLinhaComando& pLinha)
{
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cDir, QStringLiteral("Onde gravar as configurações (padrão: o diretório do programa)."), QStringLiteral("DIR")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cBanco,
        QStringLiteral("O banco a criar: um arquivo, ou servidor:/caminho num servidor Firebird (padrão: DIR/posto.fdb)."),
        QStringLiteral("LOCAL")));
    pLinha.PAdicionaOpcao(QCommandLineOption(cUsuario, QStringLiteral("O usuário do Firebird (padrão: SYSDBA)."),
                                             QStringLiteral("USUARIO"), QStringLiteral("SYSDBA")));
    pLinha.PAdicionaOpcao(QCommandLineOption(cSenha, QStringLiteral("A senha desse usuário (padrão: masterkey)."),
                                             QStringLiteral("SENHA"), QStringLiteral("masterkey")));
    pLinha.PAdicionaOpcao(
        QCommandLineOption(cSemDemo, QStringLiteral("Só as tabelas, sem o posto de demonstração.")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cCodifica, QStringLiteral("Só mostra SENHA na forma gravada em ZelvioECF.ini; não cria nada."),
        QStringLiteral("SENHA")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cPrecosBombas,
        QStringLiteral("Só mostra, do banco de ZelvioECF.ini em DIR, \"SL BO BI PRECO\" de cada bico cadastrado, "
                       "para fcmsim precos; não cria nada.")));
}

// The registered price of every nozzle, as the pumps of a simulated
// forecourt take them: slave, pump and nozzle cut from its concentrator code.
QString FPrecosBombas(const QString& pDiretorio)
{
    // As in the other tools, true asks for read-only transactions; the database is the one
    // ZelvioECF.ini in pDiretorio names.
    TConexaoFirebird conexao(true);
    TFerramentaPosto::PConecta(conexao, pDiretorio);
    // Only nozzles with a price; ordered by their code, so six-digit codes come out slave by
    // slave, pump by pump.
    const TResultadoSql bicos = conexao.FConsulta(QStringLiteral(
        "select bombas.codconcentrador, bombas.precovenda from bombas where bombas.precovenda > 0 "
        "order by bombas.codconcentrador"));
    QStringList linhas;
    for (int i = 0; i < bicos.Linhas(); ++i) {
        const QString codigo = bicos.FTexto(i, QStringLiteral("codconcentrador"));
        // The code must be three two-digit pairs. The loop stops at the first pair that is not a
        // number. "010203" gives "1 2 3"; "0A0203" or a five-character code skips the row.
        bool ok = codigo.size() == 6;
        QStringList partes;
        for (int p = 0; ok && p < 3; ++p)
            partes.append(QString::number(codigo.mid(p * 2, 2).toInt(&ok)));
        if (!ok)
            continue; // no nozzle of a concentrator
        // Price with three decimals: code "010203" at 5.499 gives "1 2 3 5.499".
        linhas.append(partes.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                      QString::number(bicos.FDouble(i, QStringLiteral("precovenda")), 'f', 3));
    }
    // No trailing newline; main adds one only when there was a line, so no priced nozzle prints
    // nothing.
    return linhas.join(QLatin1Char('\n'));
}

// "srv:/dados/posto.fdb" counts as a server; "/dados/posto.fdb" and "posto.fdb" count as local.
bool FLocal(const QString& pBanco)
{
    // "host:path" reaches a server; "/path" and "C:..." style names do not exist here.
    return pBanco.startsWith(QLatin1Char('/')) || !pBanco.contains(QLatin1Char(':'));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("criaposto"));
    TLinhaComando linha(cDescricao);
    PDefineOpcoes(linha);
    linha.PLe(QCoreApplication::arguments());
    if (!linha.FArgumentos().isEmpty())
        linha.PErroDeUso(QStringLiteral("argumento a mais: '%1'.").arg(linha.FArgumentos().first()));
    try {
        // Checked before any directory or database is looked at, so it needs no station and
        // ignores the other options.
        if (linha.FTem(cCodifica)) {
            std::printf("%s\n", qPrintable(TEstacao::FCodifica(linha.FValor(cCodifica))));
            return 0;
        }
        // A relative --dir is resolved against the current directory, so the configuration always
        // gets an absolute path.
        const QString diretorio =
            QDir(linha.FTem(cDir) ? linha.FValor(cDir) : TDiretorioPrograma::FDiretorioExecutavel()).absolutePath();
        if (linha.FTem(cPrecosBombas)) {
            const QString precos = FPrecosBombas(diretorio);
            std::printf("%s%s", qPrintable(precos), precos.isEmpty() ? "" : "\n");
            return 0;
        }
        QString banco = linha.FTem(cBanco) ? linha.FValor(cBanco) : QDir(diretorio).filePath(QStringLiteral("posto.fdb"));
        const QString usuario = linha.FValor(cUsuario);
        const QString senha = linha.FValor(cSenha);
        const bool demo = !linha.FTem(cSemDemo);
        // Only local names are made absolute and checked. A server path goes on as given, so the
        // existing-file guard covers local files only.
        if (FLocal(banco)) {
            banco = QFileInfo(banco).absoluteFilePath();
            if (QFileInfo::exists(banco))
                throw EErro(QStringLiteral("O banco %1 já existe; nada foi alterado.").arg(banco));
        }
        // The database is made before the configuration is written. If creating it throws, no
        // ZelvioECF.ini is written to point at it.
        TEstacao::PCriaBanco(banco, usuario, senha, demo);
        TEstacao::PGravaConfiguracao(diretorio, banco, usuario, senha, demo);
        std::printf("Banco do posto criado: %s\nConfiguração gravada em: %s\n", qPrintable(banco), qPrintable(diretorio));
        return 0;
    } catch (const EErro& erro) {
        std::fprintf(stderr, "criaposto: %s\n", qPrintable(QString(erro.Mensagem()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return 1;
    }
}
