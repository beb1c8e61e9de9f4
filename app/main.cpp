#include "UAplicacao.h"
#include "UBancoDados.h"
#include "UConsultaEstado.h"
#include "UEstadoConector.h"
#include "UConfiguracaoRegional.h"
#include "UDiretorioPrograma.h"
#include "UInstanciaUnica.h"
#include "ULimiteTermino.h"
#include "ULinhaComando.h"
#include "UMensagem.h"
#include "URegistroDisco.h"
#include "USinaisTermino.h"
#include "UTarnex.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString cEstado = QStringLiteral("estado");
const QString cJson = QStringLiteral("json");
const QString cPendenteAviso = QStringLiteral("pendente-aviso");
const QString cPendenteCritico = QStringLiteral("pendente-critico");
const QString cBancoCritico = QStringLiteral("banco-critico");
const QString cEspera = QStringLiteral("espera");

void PAdicionaOpcoes(TLinhaComando& pLinha, const TConsultaEstado::TLimites& pPadrao)
{
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cEstado, QStringLiteral("Mostra a saúde do conector deste diretório para a monitoração (Nagios, Icinga, "
                                "Zabbix): uma linha de status e os detalhes; termina com 0 OK, 1 WARNING, "
                                "2 CRITICAL ou 3 UNKNOWN. Não abre janela nem toca no banco ou nos arquivos.")));
    pLinha.PAdicionaOpcao(QCommandLineOption(cJson, QStringLiteral("Com --estado: o mesmo, num objeto JSON.")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cPendenteAviso,
        QStringLiteral("Com --estado: um abastecimento aguardando no diário há tanto tempo é WARNING (padrão: %1).")
            .arg(pPadrao.vPendenteAvisoS),
        QStringLiteral("SEGUNDOS")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cPendenteCritico,
        QStringLiteral("Com --estado: um abastecimento aguardando há tanto tempo é CRITICAL (padrão: %1).")
            .arg(pPadrao.vPendenteCriticoS),
        QStringLiteral("SEGUNDOS")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cBancoCritico,
        QStringLiteral("Com --estado: o banco sem resposta há tanto tempo é CRITICAL; há menos, WARNING "
                       "(padrão: %1).")
            .arg(pPadrao.vBancoCriticoS),
        QStringLiteral("SEGUNDOS")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cEspera,
        QStringLiteral("Com --estado: quanto o conector em execução tem para responder; sem resposta, UNKNOWN "
                       "(padrão: %1).")
            .arg(pPadrao.vEsperaMs),
        QStringLiteral("MILISSEGUNDOS")));
}

int FNumero(const TLinhaComando& pLinha, const QString& pOpcao, int pPadrao, int pMaximo)
{
    if (!pLinha.FTem(pOpcao))
        return pPadrao;
    bool ok = false;
    const int valor = pLinha.FValor(pOpcao).toInt(&ok);
    if (!ok || valor < 0 || valor > pMaximo)
        pLinha.PErroDeUso(QStringLiteral("--%1 precisa de um número inteiro de 0 a %2, não '%3'.")
                              .arg(pOpcao)
                              .arg(pMaximo)
                              .arg(pLinha.FValor(pOpcao)));
    return valor;
}

TConsultaEstado::TLimites FLimites(const TLinhaComando& pLinha)
{
    constexpr int cUmDia = 24 * 3600;
    TConsultaEstado::TLimites limites;
    limites.vPendenteAvisoS = FNumero(pLinha, cPendenteAviso, limites.vPendenteAvisoS, cUmDia);
    limites.vPendenteCriticoS = FNumero(pLinha, cPendenteCritico, limites.vPendenteCriticoS, cUmDia);
    limites.vBancoCriticoS = FNumero(pLinha, cBancoCritico, limites.vBancoCriticoS, cUmDia);
    limites.vEsperaMs = FNumero(pLinha, cEspera, limites.vEsperaMs, 60000);
    if (limites.vPendenteAvisoS > limites.vPendenteCriticoS)
        pLinha.PErroDeUso(QStringLiteral("--pendente-aviso (%1) passa de --pendente-critico (%2).")
                              .arg(limites.vPendenteAvisoS)
                              .arg(limites.vPendenteCriticoS));
    return limites;
}

// A terminal or a monitoring agent asks without a display: the command line
// is answered by a program without windows.
int FLinhaDeComando(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ConcentradorTarnex"));
    TLinhaComando linha(QStringLiteral(
        "O conector dos concentradores de bombas ao banco do posto. Sem opções, abre a janela: tudo o que\n"
        "ele precisa está nos arquivos do seu diretório. As opções do Qt (-platform, -style, -display...)\n"
        "também valem."));
    PAdicionaOpcoes(linha, TConsultaEstado::TLimites{});
    linha.PLe(TLinhaComando::FSemOpcoesDaJanela(QCoreApplication::arguments()));
    if (!linha.FArgumentos().isEmpty())
        linha.PErroDeUso(QStringLiteral("argumento a mais: '%1'.").arg(linha.FArgumentos().first()));
    if (!linha.FTem(cEstado))
        linha.PErroDeUso(linha.FTem(cJson) ? QStringLiteral("--json só serve com --estado.")
                                           : QStringLiteral("--pendente-aviso, --pendente-critico, --banco-critico e "
                                                            "--espera só servem com --estado."));
    return TConsultaEstado::FExecuta(FLimites(linha), linha.FTem(cJson));
}

// The operator reads it in the box; whoever started the program from a
// terminal or a session script, on the error output.
int FRecusa(const QString& pMensagem)
{
    QString linhas = pMensagem;
    std::fprintf(stderr, "%s\n", qUtf8Printable(linhas.replace(QLatin1Char('\r'), QLatin1Char('\n'))));
    TFrmMensagem::FMessageDlg(pMensagem, tmAlerta, bmOk, 0);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    TRegistroDisco::PInstalaSePedido();
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos.append(QString::fromLocal8Bit(argv[i]));
    // Anything but the toolkit's own options is a command line, never a start.
    if (TLinhaComando::FSemOpcoesDaJanela(argumentos).size() > 1)
        return FLinhaDeComando(argc, argv);
    TAplicacao aplicacao(argc, argv);
    // A request to end may come at any moment, a start-up box or the wait
    // for a running connector included: the deadline runs from it, as it
    // does once the window runs.
    TLimiteTermino::PInstala();
    // exit, not quit: quit would ask the window, whose close asks the
    // operator, and nobody may be there to answer. A refused start's box
    // ends the same way. A box shown during start-up runs the only loop
    // there is then: exit closes the box, and the window's loop, not yet
    // running, must not start.
    bool fimPedido = false;
    const TSinaisTermino sinais([&fimPedido] {
        fimPedido = true;
        TAplicacao::exit(0);
    });
    // Before anything reads or writes the directory: a second connector on
    // it would store every fueling again.
    TInstanciaUnica instancia(TDiretorioPrograma::FCaminho());
    instancia.PDefineEstado([] { return TEstadoConector::FJsonTexto(); });
    switch (instancia.FReserva()) {
    case TInstanciaUnica::TResultado::Primeira:
        break;
    case TInstanciaUnica::TResultado::Avisada:
        return 0;
    case TInstanciaUnica::TResultado::SemResposta:
        return FRecusa(QStringLiteral("O Concentrador Tarnex já está aberto neste computador, mas não respondeu.\r"
                                      "Aguarde alguns segundos e abra o programa de novo; se continuar assim, chame "
                                      "o suporte."));
    case TInstanciaUnica::TResultado::OutroUsuario:
        return FRecusa(QStringLiteral("O Concentrador Tarnex já está aberto por outro usuário deste computador "
                                      "(%1).\rSó um pode usá-lo de cada vez: feche o programa na sessão desse "
                                      "usuário antes de abri-lo nesta.")
                           .arg(instancia.UsuarioDono()));
    }
    TConfiguracaoRegional::PCarregaDoSistema();
    TEstadoConector::PGuardaLogDaAbertura();
    TFrmTarnex janela;
    // The database's state is its executor's to tell, attached or not.
    TEstadoConector::PAberturaConcluida(false);
    instancia.PAoPedirJanela([&janela] { janela.PTrazParaFrente(); });
    // Once more, now that the window has loaded what it needs; the database
    // client, attaching later on its own thread, hands these signals on to
    // the handlers it finds in place.
    sinais.PInstala();
    janela.showMinimized();
    const int resultado = fimPedido ? 0 : aplicacao.exec();
    // A start that could not run the forecourt ends by itself: a supervisor
    // or a script must tell that from an operator's close.
    const int codigo = resultado != 0 ? resultado : janela.FCodigoSaida();
    TLimiteTermino::PDefineCodigo(codigo);
    TLimiteTermino::PDispara();
    return codigo;
}
