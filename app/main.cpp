#include "UAplicacao.h"
#include "UBancoDados.h"
#include "UConfiguracaoRegional.h"
#include "UDiretorioPrograma.h"
#include "UInstanciaUnica.h"
#include "ULinhaComando.h"
#include "UMensagem.h"
#include "URegistroDisco.h"
#include "USinaisTermino.h"
#include "UTarnex.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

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
    linha.PLe(TLinhaComando::FSemOpcoesDaJanela(QCoreApplication::arguments()));
    linha.PErroDeUso(QStringLiteral("argumento a mais: '%1'.").arg(linha.FArgumentos().value(0)));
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
    // exit, not quit: quit would ask the window, whose close asks the
    // operator, and nobody may be there to answer. A refused start's box
    // ends the same way.
    const TSinaisTermino sinais([] { TAplicacao::exit(0); });
    // Before anything reads or writes the directory: a second connector on
    // it would store every fueling again.
    TInstanciaUnica instancia(TDiretorioPrograma::FCaminho());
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
    TFrmTarnex janela;
    instancia.PAoPedirJanela([&janela] { janela.PTrazParaFrente(); });
    // The database client put its own handlers in place when it attached.
    sinais.PInstala();
    janela.showMinimized();
    const int codigo = aplicacao.exec();
    // A start that could not attach the database ends by itself: a
    // supervisor or a script must tell that from an operator's close.
    return BancoDados && BancoDados->FimSolicitado() ? 1 : codigo;
}
