// fcmsim: drives the component server as a station's pumps would.
// Its connections never subscribe to events, so they never take a
// connector's events or off-line fuelings. See README.md beside this file.
#include "FcmMasterX_TLB.h"
#include "UDiretorioPrograma.h"
#include "UErro.h"
#include "ULinhaComando.h"
#include "UServidorFcm.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// Set only by the SIGINT and SIGTERM handlers that demo installs. A volatile sig_atomic_t is the
// type a handler may write and the loop may read. The loop checks it between 50 ms sleeps, so
// Ctrl+C ends a wait within about 50 ms, but a fueling already sent still runs until its answer
// arrives.
volatile std::sig_atomic_t vInterrompido = 0;

void PImprime(const QString& pTexto)
{
    // Flushing after each line makes output reach a pipe or log at once, which matters for demo
    // because it prints until interrupted.
    std::printf("%s\n", qPrintable(pTexto));
    std::fflush(stdout);
}

// These option names are shared by PDefineOpcoes, cVerbos, PConfereVerbo and FDemo, so each
// spelling lives in one place.
const QString cDir = QStringLiteral("dir");
const QString cMs = QStringLiteral("ms");
const QString cIntervalo = QStringLiteral("intervalo");
const QString cBicos = QStringLiteral("bicos");

// A verb, the fewest arguments it needs and the options it takes besides --dir.
struct TVerbo {
    QLatin1String vNome;
    // Counts the arguments after the verb itself.
    qsizetype vMinimo;
    // Only ms, intervalo and bicos are ever checked against this list.
    QStringList vOpcoes;
};

// FExecuta dispatches on these same names, and derruba falls through to its last branch. The
// minimum counts required arguments only: falha needs METODO CODIGO, and VEZES may follow;
// ignora-preco needs SL BO BI, and sim or nao may follow.
const TVerbo cVerbos[] = {
    {QLatin1String("abastece"), 4, {cMs}},
    {QLatin1String("perde"), 4, {}},
    {QLatin1String("encerrante"), 4, {}},
    {QLatin1String("ignora-preco"), 3, {}},
    {QLatin1String("precos"), 4, {}},
    {QLatin1String("evento"), 1, {}},
    {QLatin1String("falha"), 2, {}},
    {QLatin1String("silencio"), 1, {}},
    {QLatin1String("chama"), 1, {}},
    {QLatin1String("chamadas"), 0, {}},
    {QLatin1String("estado"), 0, {}},
    {QLatin1String("demo"), 0, {cIntervalo, cBicos}},
    {QLatin1String("derruba"), 0, {}},
    {QLatin1String("para"), 0, {}},
};

void PDefineOpcoes(TLinhaComando& pLinha)
{
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cDir, QStringLiteral("O diretório do programa, onde está o servidor (padrão: o do fcmsim)."),
        QStringLiteral("DIR")));
    // With a default value set, FValor(cMs) always has text for FInteiro, even when --ms is
    // absent.
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cMs, QStringLiteral("abastece: quanto dura o abastecimento, em milissegundos (padrão: 300)."),
        QStringLiteral("N"), QStringLiteral("300")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cIntervalo, QStringLiteral("demo: segundos entre um abastecimento e o seguinte (padrão: 5)."),
        QStringLiteral("S"), QStringLiteral("5")));
    pLinha.PAdicionaOpcao(QCommandLineOption(
        cBicos, QStringLiteral("demo: só os bicos 1 a N de cada bomba (padrão: 2)."), QStringLiteral("N"),
        QStringLiteral("2")));
    // The positional argument collects the verb and all of its arguments; PConfereVerbo and
    // FExecuta split them apart.
    pLinha.PAdicionaArgumento(QStringLiteral("verbo"), QStringLiteral("Um dos verbos acima, com os seus argumentos."),
                              QStringLiteral("VERBO [ARGS...]"));
}

const QString cDescricao = QStringLiteral(
    "Comanda o servidor do componente FcmMasterX como as bombas do posto o fariam.\n"
    "\n"
    "Verbos:\n"
    "  abastece SL BO BI LITROS [--ms N]   um abastecimento completo nesse bico\n"
    "  perde SL BO BI LITROS               o totalizador do bico anda, sem evento\n"
    "  encerrante SL BO BI LITROS          o totalizador do bico passa a LITROS, sem evento\n"
    "  ignora-preco SL BO BI [sim|nao]     a bomba aceita a troca de preço e fica com o antigo\n"
    "  precos SL BO BI PRECO ...           os preços marcados nas próprias bombas\n"
    "  evento NUM ARG...                   entrega o evento NUM a todo conector\n"
    "  falha METODO CODIGO [VEZES]         as próximas chamadas respondem CODIGO\n"
    "  silencio METODO                     a próxima chamada fica sem resposta\n"
    "  chama METODO ARG...                 chama um método do componente\n"
    "  chamadas                            as chamadas recebidas até agora\n"
    "  estado                              dispositivos, slaves, bombas e bicos\n"
    "  demo [--intervalo S] [--bicos N]    abastecimentos aleatórios até Ctrl+C\n"
    "  derruba                             o servidor cai como numa pane\n"
    "  para                                o servidor termina normalmente\n"
    "\n"
    "Sai com 0 quando o pedido foi atendido, 1 quando o servidor o recusa ou não\n"
    "responde, 64 quando a linha de comando está errada.");

// The verb named first must be known, have its arguments and be given only its options.
void PConfereVerbo(const TLinhaComando& pLinha)
{
    const QStringList args = pLinha.FArgumentos();
    if (args.isEmpty())
        pLinha.PErroDeUso(QStringLiteral("falta o verbo."));
    for (const TVerbo& verbo : cVerbos) {
        // The return at the end of a match ends the search, so the unknown-verb error below is
        // reached only when no entry matched.
        if (args.first() != verbo.vNome)
            continue;
        // For example, "abastece 1 1 2" has size 4, giving 3 arguments against a minimum of 4, so
        // it is a usage error.
        if (args.size() - 1 < verbo.vMinimo)
            pLinha.PErroDeUso(QStringLiteral("faltam argumentos para %1.").arg(verbo.vNome));
        // --dir is not in this list, so every verb accepts it.
        for (const QString& opcao : {cMs, cIntervalo, cBicos}) {
            if (pLinha.FTem(opcao) && !verbo.vOpcoes.contains(opcao))
                pLinha.PErroDeUso(QStringLiteral("--%1 não serve para %2.").arg(opcao, verbo.vNome));
        }
        return;
    }
    pLinha.PErroDeUso(QStringLiteral("verbo desconhecido: '%1'.").arg(args.first()));
}

qint64 FInteiro(const QString& pTexto)
{
    bool ok = false;
    // Text that is not a whole number, such as "1.5" or an empty argument, is refused with EErro.
    // main turns that into exit 1 unless a caller converts it into a usage error first.
    const qint64 valor = pTexto.toLongLong(&ok);
    if (!ok)
        throw EErro(QStringLiteral("'%1' não é um número inteiro.").arg(pTexto));
    return valor;
}

// Litres as operators type them, with a point or a comma, in thousandths.
qint64 FMilesimos(QString pTexto, double pMaximo = 2000000)
{
    bool ok = false;
    // The replacement changes the local copy, so the error message quotes the text with its comma
    // already turned into a point. For example, "12,5" becomes 12.5 L.
    const double litros = pTexto.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Written so that "nan", which toDouble takes, is refused too.
    if (!ok || !(litros >= 0 && litros <= pMaximo))
        throw EErro(QStringLiteral("'%1' não é um volume em litros.").arg(pTexto));
    // Rounds to the nearest thousandth: "1.2345" gives 1234.5, which rounds to 1235.
    return qRound64(litros * 1000);
}

QJsonArray FNumeros(const QStringList& pArgs, qsizetype pDe)
{
    QJsonArray numeros;
    // Arguments before pDe are skipped. The first argument that is not an integer throws, and
    // nothing is returned.
    for (qsizetype i = pDe; i < pArgs.size(); ++i)
        numeros.append(FInteiro(pArgs.at(i)));
    return numeros;
}

// Arrays print one element per line and nested arrays are flattened the same way. Any other value
// prints as an integer.
QString FTexto(const QJsonValue& pValor)
{
    if (pValor.isString())
        return pValor.toString();
    if (pValor.isArray()) {
        QStringList linhas;
        for (const QJsonValue& v : pValor.toArray())
            linhas.append(FTexto(v));
        return linhas.join(QLatin1Char('\n'));
    }
    return QString::number(pValor.toInteger());
}

int FAbastece(TFcmMaster& pFcm, const QJsonArray& pBico, qint64 pVolume, int pMs)
{
    QJsonArray args = pBico;
    args.append(pVolume);
    args.append(pMs);
    // The wait covers the fueling's own duration, two server time limits and 10 s of slack, so a
    // slow answer is not taken as a timeout.
    const int espera = pMs + 2 * TFcmMaster::cTempoLimiteMs + 10000;
    const QJsonObject resposta = pFcm.FEnviaControle(QStringLiteral("abastece"), args, espera);
    // The reply's volume is in thousandths: 25500 prints as "25.500 L". When the offline flag is
    // set, " (off-line)" is appended.
    PImprime(QStringLiteral("Abastecimento no bico %1-%2-%3: %4 L%5")
                 .arg(pBico.at(0).toInt()).arg(pBico.at(1).toInt()).arg(pBico.at(2).toInt())
                 .arg(resposta.value(QStringLiteral("volume")).toInt() / 1000.0, 0, 'f', 3)
                 .arg(resposta.value(QStringLiteral("offline")).toBool() ? QStringLiteral(" (off-line)") : QString()));
    return 0;
}

// The nozzle and the litres are checked before the server hears of them: a
// word or a zero there is a wrong command line, not a refusal.
QJsonArray FArgsPerde(const TLinhaComando& pLinha, const QStringList& pArgs)
{
    QJsonArray args;
    try {
        args = FNumeros(pArgs.mid(0, 3), 0);
        args.append(FMilesimos(pArgs.at(3)));
    } catch (const EErro& erro) {
        pLinha.PErroDeUso(erro.Mensagem());
    }
    // A volume that rounds to zero, such as "0,0004", is refused here, before the server hears of
    // it.
    if (args.at(3).toInteger() <= 0)
        pLinha.PErroDeUso(QStringLiteral("perde precisa de um volume maior que zero, não '%1'.").arg(pArgs.at(3)));
    return args;
}

int FPerde(TFcmMaster& pFcm, const QJsonArray& pArgs)
{
    const QJsonObject resposta = pFcm.FEnviaControle(QStringLiteral("perde"), pArgs, TFcmMaster::cTempoLimiteMs);
    // The total comes back in hundredths of a litre, as the register holds it, so 12345 prints as
    // 123.45.
    PImprime(QStringLiteral("Abastecimento perdido no bico %1-%2-%3: %4 L, sem evento; totalizador %5")
                 .arg(pArgs.at(0).toInt()).arg(pArgs.at(1).toInt()).arg(pArgs.at(2).toInt())
                 .arg(resposta.value(QStringLiteral("volume")).toInt() / 1000.0, 0, 'f', 3)
                 .arg(static_cast<double>(resposta.value(QStringLiteral("total")).toInteger()) / 100.0, 0, 'f', 2));
    return 0;
}

// Litres or a price with a point or a comma, in thousandths, as a command-line
// error when it is none.
qint64 FMilesimosDaLinha(const TLinhaComando& pLinha, const QString& pTexto, double pMaximo = 2000000)
{
    try {
        return FMilesimos(pTexto, pMaximo);
    } catch (const EErro& erro) {
        pLinha.PErroDeUso(erro.Mensagem());
    }
    // Reached only if PErroDeUso returns.
    return 0;
}

QJsonArray FBicoDaLinha(const TLinhaComando& pLinha, const QStringList& pArgs, qsizetype pDe)
{
    try {
        return FNumeros(pArgs.mid(pDe, 3), 0);
    } catch (const EErro& erro) {
        pLinha.PErroDeUso(erro.Mensagem());
    }
    return {};
}

int FEncerrante(TFcmMaster& pFcm, const TLinhaComando& pLinha, const QStringList& pArgs)
{
    // The cap of 999999.99 L keeps the value below the totaliser's wrap at 100,000,000 hundredths.
    // Adding 5 before dividing by 10 rounds to the nearest hundredth: 1234.567 L is 1234567
    // thousandths, which becomes 123457, or 1234.57.
    QJsonArray args = FBicoDaLinha(pLinha, pArgs, 0);
    // The register holds hundredths.
    args.append((FMilesimosDaLinha(pLinha, pArgs.at(3), 999999.99) + 5) / 10);
    const QJsonObject resposta = pFcm.FEnviaControle(QStringLiteral("encerrante"), args, TFcmMaster::cTempoLimiteMs);
    PImprime(QStringLiteral("Totalizador do bico %1-%2-%3: %4")
                 .arg(args.at(0).toInt()).arg(args.at(1).toInt()).arg(args.at(2).toInt())
                 .arg(static_cast<double>(resposta.value(QStringLiteral("total")).toInteger()) / 100.0, 0, 'f', 2));
    return 0;
}

int FIgnoraPreco(TFcmMaster& pFcm, const TLinhaComando& pLinha, const QStringList& pArgs)
{
    QJsonArray args = FBicoDaLinha(pLinha, pArgs, 0);
    // A missing fourth argument means "sim"; the choice goes to the server as a bool.
    const QString escolha = pArgs.value(3, QStringLiteral("sim"));
    if (escolha != QLatin1String("sim") && escolha != QLatin1String("nao"))
        pLinha.PErroDeUso(QStringLiteral("ignora-preco: 'sim' ou 'nao', não '%1'.").arg(escolha));
    args.append(escolha == QLatin1String("sim"));
    pFcm.FEnviaControle(QStringLiteral("ignora-preco"), args, TFcmMaster::cTempoLimiteMs);
    PImprime(QStringLiteral("Bico %1-%2-%3: %4")
                 .arg(args.at(0).toInt()).arg(args.at(1).toInt()).arg(args.at(2).toInt())
                 .arg(args.at(3).toBool() ? QStringLiteral("aceita a troca de preço e fica com o antigo")
                                          : QStringLiteral("troca de preço normal")));
    return 0;
}

int FPrecos(TFcmMaster& pFcm, const TLinhaComando& pLinha, const QStringList& pArgs)
{
    // Each group of four is SL BO BI PRECO, so eight arguments set two nozzles. An empty list
    // would pass this test, but cVerbos already demands at least four.
    if (pArgs.size() % 4 != 0)
        pLinha.PErroDeUso(QStringLiteral("precos pede grupos de quatro: SL BO BI PRECO."));
    QJsonArray precos;
    for (qsizetype i = 0; i < pArgs.size(); i += 4) {
        QJsonArray preco = FBicoDaLinha(pLinha, pArgs, i);
        // A price is read as litres are, in thousandths: "5,799" gives 5799. A zero price is
        // refused below.
        const qint64 milesimos = FMilesimosDaLinha(pLinha, pArgs.at(i + 3));
        if (milesimos <= 0)
            pLinha.PErroDeUso(QStringLiteral("preço precisa ser maior que zero, não '%1'.").arg(pArgs.at(i + 3)));
        preco.append(milesimos);
        precos.append(preco);
    }
    pFcm.FEnviaControle(QStringLiteral("precos"), precos, TFcmMaster::cTempoLimiteMs);
    PImprime(QStringLiteral("Preços marcados em %1 bico(s).").arg(precos.size()));
    return 0;
}

int FDemo(TFcmMaster& pFcm, const TLinhaComando& pLinha)
{
    // --intervalo is in seconds and --bicos limits the nozzle number; both come from their
    // defaults when not given.
    const int intervaloMs = static_cast<int>(FInteiro(pLinha.FValor(cIntervalo))) * 1000;
    const int bicosPorBomba = static_cast<int>(FInteiro(pLinha.FValor(cBicos)));
    // Captureless lambdas convert to the plain function pointers that std::signal takes.
    std::signal(SIGINT, [](int) { vInterrompido = 1; });
    std::signal(SIGTERM, [](int) { vInterrompido = 1; });
    PImprime(QStringLiteral("Demonstração: um abastecimento a cada %1 s; Ctrl+C para parar.").arg(intervaloMs / 1000));
    while (!vInterrompido) {
        QJsonArray bicos;
        // The list of nozzles is asked for again each round, so pumps configured meanwhile join
        // the draw. The third element of each entry is the nozzle number: with --bicos 2, only
        // nozzles 1 and 2 are kept.
        for (const QJsonValue& b : pFcm.FEnviaControle(QStringLiteral("bicos"), {}, TFcmMaster::cTempoLimiteMs)
                                       .value(QStringLiteral("resultado")).toArray()) {
            if (b.toArray().at(2).toInt() <= bicosPorBomba)
                bicos.append(b);
        }
        if (!bicos.isEmpty()) {
            const QJsonArray bico = bicos.at(QRandomGenerator::global()->bounded(bicos.size())).toArray();
            try {
                // The volume is 5000 to 59999 thousandths, because bounded excludes its upper
                // limit, and each fueling lasts 1500 ms. A failed fueling is printed and the loop
                // goes on, but a failure of the "bicos" request is not caught here and ends the
                // program through main.
                FAbastece(pFcm, bico, QRandomGenerator::global()->bounded(5000, 60000), 1500);
            } catch (const EErro& erro) {
                PImprime(erro.Mensagem());
            }
        }
        // With no nozzles, the loop checks again after 1 s instead of waiting the full interval.
        // Sleeping in 50 ms steps lets an interrupt end the wait promptly.
        for (int esperado = 0; esperado < (bicos.isEmpty() ? 1000 : intervaloMs) && !vInterrompido; esperado += 50)
            QThread::msleep(50);
    }
    return 0;
}

int FExecuta(const TLinhaComando& pLinha)
{
    QStringList pArgs = pLinha.FArgumentos();
    // Removing the verb makes index 0 the verb's first argument in every branch below.
    const QString verbo = pArgs.takeFirst();
    const bool paraServidor = verbo == QLatin1String("para") || verbo == QLatin1String("derruba");
    // For para or derruba with no server running, fcmsim reports this and exits 0 without creating
    // a connection.
    if (paraServidor && !TServidorFcm::FJaEmExecucao(TDiretorioPrograma::FCaminho())) {
        PImprime(QStringLiteral("FcmMasterX não está em execução."));
        return 0;
    }
    TFcmMaster fcm(nullptr, false);
    const int limite = TFcmMaster::cTempoLimiteMs;
    if (verbo == QLatin1String("abastece")) {
        const int ms = static_cast<int>(FInteiro(pLinha.FValor(cMs)));
        // Bad numbers here are not turned into usage errors: they throw EErro, and the program
        // exits with 1.
        return FAbastece(fcm, FNumeros(pArgs.mid(0, 3), 0), FMilesimos(pArgs.at(3)), ms);
    }
    if (verbo == QLatin1String("perde"))
        return FPerde(fcm, FArgsPerde(pLinha, pArgs));
    if (verbo == QLatin1String("encerrante"))
        return FEncerrante(fcm, pLinha, pArgs);
    if (verbo == QLatin1String("ignora-preco"))
        return FIgnoraPreco(fcm, pLinha, pArgs);
    if (verbo == QLatin1String("precos"))
        return FPrecos(fcm, pLinha, pArgs);
    if (verbo == QLatin1String("demo"))
        return FDemo(fcm, pLinha);
    if (verbo == QLatin1String("chama")) {
        // The first argument is the method's name and the rest must be integers; ref is printed
        // only when the reply carries it.
        const QJsonObject resposta = fcm.FChamaMetodo(pArgs.at(0), FNumeros(pArgs, 1));
        QString texto = FTexto(resposta.value(QStringLiteral("resultado")));
        if (resposta.contains(QStringLiteral("ref")))
            texto += QStringLiteral(" ref=") + FTexto(resposta.value(QStringLiteral("ref")));
        PImprime(texto);
        return 0;
    }
    if (verbo == QLatin1String("evento") || verbo == QLatin1String("falha") || verbo == QLatin1String("silencio")) {
        // The method's name goes before the numbers, beside them: "+" of two
        // arrays would nest the numbers as one element.
        QJsonArray args = FNumeros(pArgs, verbo == QLatin1String("evento") ? 0 : 1);
        // For example, "falha X 5 2" sends ["X", 5, 2], while "evento 7 1" sends [7, 1].
        if (verbo != QLatin1String("evento"))
            args.prepend(pArgs.at(0));
        fcm.FEnviaControle(verbo, args, limite);
        return 0;
    }
    if (verbo == QLatin1String("chamadas") || verbo == QLatin1String("estado")) {
        const QString texto = FTexto(fcm.FEnviaControle(verbo, {}, limite).value(QStringLiteral("resultado")));
        // An empty result prints nothing, and a result that already ends in a newline gets no
        // second one.
        if (!texto.isEmpty())
            std::printf("%s%s", qPrintable(texto), texto.endsWith(QLatin1Char('\n')) ? "" : "\n");
        return 0;
    }
    if (verbo == QLatin1String("para")) {
        fcm.FEnviaControle(verbo, {}, limite);
        return 0;
    }
    // Only derruba reaches this point, because PConfereVerbo has refused every other name.
    try {
        fcm.FEnviaControle(verbo, {}, limite);
    } catch (const EErro&) {
        // derruba: the answer never comes, the server is gone
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fcmsim"));
    TLinhaComando linha(cDescricao);
    PDefineOpcoes(linha);
    linha.PLe(QCoreApplication::arguments());
    PConfereVerbo(linha);
    // --dir is applied after the verb is checked and before FExecuta, whose running check uses
    // TDiretorioPrograma::FCaminho.
    if (linha.FTem(cDir))
        TDiretorioPrograma::PDefine(linha.FValor(cDir));
    try {
        return FExecuta(linha);
    } catch (const EErro& erro) {
        // Carriage returns in a message become newlines, so the message cannot overwrite its own
        // line on a terminal.
        std::fprintf(stderr, "fcmsim: %s\n", qPrintable(QString(erro.Mensagem()).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return 1;
    }
}
