#include "UCapturaAbastecimento.h"

#include "UAbastecimento.h"
#include "UBancoDados.h"
#include "UConferenciaPrecos.h"
#include "UEncerrantes.h"
#include "UErro.h"
#include "UEstadoConector.h"
#include "UGenerico.h"
#include "UGravacaoAtomica.h"
#include "ULoteLog.h"

#include <QScopeGuard>
#include <QTableView>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <utility>

// One fueling event's arguments, in the component's types.
struct TCapturaAbastecimento::TLeitura {
    int vEvento = 0;
    quint8 sl = 0, bo = 0, bi = 0;
    int vol = 0, total = 0, ppl = 0, total_ini = 0;
    quint8 cdvol = 0, cdtot = 0, cdppl = 0, cdtot_ini = 0;
    int hora_min_seg = 0, dia_mes_ano = 0;
    QList<qint64> vBrutos;

    explicit TLeitura(const TDiarioAbastecimentos::TEntrada& pEntrada)
        : vEvento(pEntrada.vEvento), vBrutos(pEntrada.vArgs)
    {
        const auto n = [&](int i) { return static_cast<int>(static_cast<quint32>(pEntrada.vArgs.value(i))); };
        const auto b = [&](int i) { return static_cast<quint8>(pEntrada.vArgs.value(i) & 0xFF); };
        sl = b(0);
        bo = b(1);
        bi = b(2);
        vol = n(3);
        if (vEvento == cAbasteceu2) {
            // total_ini and cdtot_ini (4 and 8) serve the totaliser check only
            total_ini = n(4);
            cdtot_ini = b(8);
            total = n(5);
            ppl = n(6);
            cdvol = b(7);
            cdtot = b(9);
            cdppl = b(10);
            hora_min_seg = n(11);
            dia_mes_ano = n(12);
        } else {
            total = n(4);
            ppl = n(5);
            cdvol = b(6);
            cdtot = b(7);
            cdppl = b(8);
            hora_min_seg = n(9);
            dia_mes_ano = n(10);
        }
    }
};

TCapturaAbastecimento::TCapturaAbastecimento(QTableView* pGrid, const QString& pDiario)
    : vGrid(pGrid), vDiario(pDiario), vNumeracao(vDiario)
{
}

// --- the phases -------------------------------------------------------------------

namespace {

const char* FNomeFase(TFaseAbastecimento pFase)
{
    using F = TFaseAbastecimento;
    switch (pFase) {
    case F::Recebido:
        return "Recebido";
    case F::Guardado:
        return "Guardado";
    case F::Numerado:
        return "Numerado";
    case F::Incerto:
        return "Incerto";
    case F::Gravado:
        return "Gravado";
    case F::Recusado:
        return "Recusado";
    case F::Descartado:
        return "Descartado";
    case F::Encerrado:
        return "Encerrado";
    }
    return "?";
}

} // namespace

// A step the table does not have would be a path to a lost or a second
// row: the program stops there rather than go on with it.
void TCapturaAbastecimento::PMuda(TEntrada& pEntrada, TFaseAbastecimento pFase)
{
    if (!FPassoValido(pEntrada.vFase, pFase)) {
        std::fprintf(stderr, "Passo inválido na vida de um abastecimento: %s -> %s (diário %lld)\n",
                     FNomeFase(pEntrada.vFase), FNomeFase(pFase), static_cast<long long>(pEntrada.vNumero));
        std::abort();
    }
    pEntrada.vFase = pFase;
}

// The journal holds it, or its row is stored, or it has ended: the
// component may forget it. One whose row may be there but is not known
// (Incerto) stays with the component, which delivers it again; it is known
// then by its delivery or its row, and not stored twice.
bool TCapturaAbastecimento::FRecebido(const TEntrada& pEntrada)
{
    using F = TFaseAbastecimento;
    return pEntrada.vNumero > 0 || pEntrada.vFase == F::Gravado || pEntrada.vFase == F::Encerrado;
}

// --- the off-line date and time --------------------------------------------------

QString TCapturaAbastecimento::FTextoData(int pDiaMesAno)
{
    const QString t = TGenerico::FCompletaZero(pDiaMesAno, 6);
    return t.mid(0, 2) + QLatin1Char('/') + t.mid(2, 2) + QLatin1Char('/') + t.mid(4, 2);
}

QString TCapturaAbastecimento::FTextoHora(int pHoraMinSeg)
{
    const QString t = TGenerico::FCompletaZero(pHoraMinSeg, 6);
    return t.mid(0, 2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4, 2);
}

std::optional<QDateTime> TCapturaAbastecimento::FDecodificaDataHora(int pDiaMesAno, int pHoraMinSeg,
                                                                     const QDate& pHoje)
{
    const QString data = TGenerico::FCompletaZero(pDiaMesAno, 6);
    const QString hora = TGenerico::FCompletaZero(pHoraMinSeg, 6);
    const auto FPar = [](const QString& pTexto, int pInicio) {
        bool ok = false;
        const QString par = pTexto.mid(pInicio, 2);
        const int valor = par.toInt(&ok);
        return (ok && par.size() == 2 && par.at(0).isDigit() && par.at(1).isDigit()) ? valor : -1;
    };
    const int dia = FPar(data, 0), mes = FPar(data, 2), ano = FPar(data, 4);
    const int h = FPar(hora, 0), m = FPar(hora, 2), s = FPar(hora, 4);
    if (dia < 0 || mes < 0 || ano < 0 || h < 0 || m < 0 || s < 0)
        return std::nullopt;
    const int inicio = pHoje.year() - 50;
    int anoCompleto = inicio / 100 * 100 + ano;
    if (anoCompleto < inicio)
        anoCompleto += 100;
    const QDate d(anoCompleto, mes, dia);
    const QTime t(h, m, s);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

// --- the capture -----------------------------------------------------------------

TBancoDados& TCapturaAbastecimento::FBanco() const
{
    if (vBanco)
        return *vBanco;
    if (!BancoDados)
        throw EErro(QStringLiteral("O banco de dados não está disponível: o abastecimento não foi gravado."));
    return *BancoDados;
}

// --- receiving ---------------------------------------------------------------------

void TCapturaAbastecimento::PRegistraRecebidos(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos)
{
    pRecebidos.assign(pNovos.size(), false);
    const auto trava = vNumeracao.FTravaPrevisao();
    std::vector<TEntrada> entradas;
    std::vector<size_t> indices;
    std::set<std::pair<QString, qint64>> noLote;
    std::optional<TNumeracao::TPar> previsao = vNumeracao.Previsao();
    for (size_t i = 0; i < pNovos.size(); ++i) {
        const TNovo& n = pNovos[i];
        // Delivered again because its acknowledgement never reached the
        // component, or twice in one run (a subscription made again while
        // the first delivery was on its way): captured once.
        if (n.vEntrega && (vDiario.FConhece(*n.vEntrega) || !noLote.insert({n.vEntrega->vInstancia, n.vEntrega->vNumero}).second)) {
            pRecebidos[i] = true;
            continue;
        }
        entradas.push_back({0, n.vMomento, n.vEvento, n.vArgs, previsao, n.vEntrega});
        indices.push_back(i);
        if (previsao)
            previsao = TNumeracao::FSeguinte(*previsao);
    }
    vDiario.FRegistraLote(std::move(entradas));
    vNumeracao.PDefinePrevisao(previsao);
    for (const size_t i : indices)
        pRecebidos[i] = true;
}

// The numbering afresh, once nothing is pending.
void TCapturaAbastecimento::PAtualizaPrevisao()
{
    if (vDiario.FTemPendentes())
        return;
    const std::optional<TNumeracao::TPar> previsao = vNumeracao.FPrevisaoAtual(FBanco());
    const auto trava = vNumeracao.FTravaPrevisao();
    // A fueling journaled meanwhile was numbered by the old guess, and the
    // ones behind it follow on from there.
    if (!vDiario.FTemPendentes())
        vNumeracao.PDefinePrevisao(previsao);
}

void TCapturaAbastecimento::PRecebe(int pEvento, const QList<qint64>& pArgs,
                                    const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega, bool& pRecebido)
{
    PRecebe(TNovo{pEvento, pArgs, pEntrega, QDateTime::currentDateTime()}, pRecebido);
}

void TCapturaAbastecimento::PRecebe(const TNovo& pNovo, bool& pRecebido)
{
    // Delivered again because its acknowledgement never reached the
    // component: it is in the journal or stored already.
    if (pNovo.vEntrega && vDiario.FConhece(*pNovo.vEntrega)) {
        pRecebido = true;
        return;
    }
    TEntrada nova{cAdiada, pNovo.vMomento, pNovo.vEvento, pNovo.vArgs, {}, pNovo.vEntrega};
    std::vector<TEntrada> entradas = vDiario.FPendentes();
    std::exception_ptr erroDiario;
    if (!entradas.empty()) {
        // Behind fuelings still pending it waits its turn on disk.
        try {
            nova.vNumero = vDiario.FRegistra(nova.vEvento, nova.vArgs, nova.vMomento, nova.vEntrega);
            PMuda(nova, TFaseAbastecimento::Guardado);
        } catch (const EErro&) {
            erroDiario = std::current_exception(); // the fueling is still captured
            nova.vNumero = cSemDiario;
        }
    }
    entradas.push_back(nova);
    FProcessa(entradas, erroDiario, &pRecebido);
}

void TCapturaAbastecimento::PRecebeLote(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos)
{
    try {
        PRegistraRecebidos(pNovos, pRecebidos);
    } catch (const EErro&) {
        return PRecebeUmAUm(pNovos, pRecebidos); // each where it can, with its own failure
    }
    PCapturaPendentes(false);
}

void TCapturaAbastecimento::PRecebeUmAUm(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos)
{
    pRecebidos.assign(pNovos.size(), false);
    std::exception_ptr erro;
    for (size_t i = 0; i < pNovos.size(); ++i) {
        bool recebido = false;
        try {
            PRecebe(pNovos[i], recebido);
        } catch (const EErro&) {
            if (!erro)
                erro = std::current_exception();
        }
        pRecebidos[i] = recebido;
    }
    if (erro)
        std::rethrow_exception(erro);
}

void TCapturaAbastecimento::PReprocessaPendentes()
{
    if (!vDiario.Reparo().isEmpty()) {
        try {
            TGenerico::PGeraLog(vDiario.Reparo());
            vDiario.PReparoRegistrado();
        } catch (const EErro&) {
            // The journal is mended all the same; the log's failure shows at
            // its next entry.
        }
    }
    // Before any fueling is numbered, the numbering is held against mvabast.
    vNumeracao.PConfereNaPartida(FBanco());
    // A backlog the component delivered while the program was starting is
    // in the journal too: in groups where it can be, as any other.
    PCapturaPendentes(false);
}

// --- what the journal holds, alone or in groups -----------------------------------

void TCapturaAbastecimento::PCapturaPendentes(bool pRepeticao)
{
    // The forecast follows the numbering once nothing is pending, whatever
    // ended the captures (not from a destructor: it writes to disk, and what
    // it raises must reach the caller).
    vRepeticao = pRepeticao;
    try {
        PCapturaJornal();
    } catch (...) {
        vRepeticao = false;
        PAtualizaPrevisao();
        throw;
    }
    vRepeticao = false;
    PAtualizaPrevisao();
}

void TCapturaAbastecimento::PCapturaJornal()
{
    for (;;) {
        std::vector<TEntrada> pendentes = vDiario.FPendentes();
        if (pendentes.empty())
            return;
        // An attempt that may have stored its row is looked for first, one
        // at a time; so is a fueling alone, which gains nothing from a group.
        const bool semTentativaReal = std::none_of(pendentes.begin(), pendentes.end(), [](const TEntrada& e) {
            return FPodeTerLinha(e.vFase);
        });
        std::vector<TEntrada> grupo = pendentes;
        if (pendentes.size() < 2 || !semTentativaReal || !FPreveGrupo(grupo)) {
            FProcessa(pendentes, {}, nullptr);
            return;
        }
        if (!FCapturaGrupo(grupo))
            return;
    }
}

// The group's numbering ahead, in one synced write, for its fuelings whose
// journaled forecast does not hold (none yet: a backlog that came before the
// numbering was known; or one that a fueling taking no number shifted): the
// group then costs the journal no trip to the disk per fueling. The numbers
// are those the captures will find, with the nozzles looked up now, so that
// an event the station does not take (an unknown nozzle, no valid date)
// takes none. The group ends at the fueling numbered 9999: the sequence
// rises before the ones behind are numbered. False when it cannot be done:
// they go one at a time, each with its own failure.
bool TCapturaAbastecimento::FPreveGrupo(std::vector<TEntrada>& pEntradas)
{
    constexpr size_t cMaximoGrupo = 100;
    if (pEntradas.size() > cMaximoGrupo)
        pEntradas.resize(cMaximoGrupo);
    vGrupo.emplace();
    auto falha = qScopeGuard([this] { vGrupo.reset(); });
    std::vector<std::pair<qint64, QPair<int, int>>> novas;
    try {
        vNumeracao.PEsqueceSequencia();
        std::optional<TNumeracao::TPar> numeracao;
        size_t tamanho = 0;
        for (TEntrada& e : pEntradas) {
            ++tamanho;
            const TLeitura l(e);
            const std::optional<TAbastecimento> dados = FDadosBico(l);
            if (!dados || FSemDataValida(l))
                continue;
            if (!numeracao)
                numeracao = vNumeracao.FProximo(FBanco());
            if (e.vTentativa != numeracao) {
                e.vTentativa = numeracao;
                novas.emplace_back(e.vNumero, *numeracao);
            }
            e.vTentativaPrevista = true;
            if (numeracao->first == 9999)
                break;
            numeracao = TNumeracao::FSeguinte(*numeracao);
        }
        pEntradas.resize(tamanho);
        vDiario.PPreveTentativas(novas);
    } catch (const EErro&) {
        return false;
    }
    falha.dismiss();
    return true;
}

// False when a capture of the group failed: the ones behind wait for it.
bool TCapturaAbastecimento::FCapturaGrupo(const std::vector<TEntrada>& pEntradas)
{
    std::exception_ptr erro;
    const bool semFalha = FProcessaGrupo(pEntradas, erro);
    if (erro)
        std::rethrow_exception(erro);
    return semFalha;
}

bool TCapturaAbastecimento::FProcessaGrupo(const std::vector<TEntrada>& pEntradas, std::exception_ptr& pErro)
{
    TLoteLog log;
    TAdiamentoDiretorios diretorios;
    const auto fim = qScopeGuard([this] { vGrupo.reset(); });
    bool semFalha = false;
    try {
        semFalha = FProcessa(pEntradas, {}, nullptr);
    } catch (const EErro&) {
        if (!pErro)
            pErro = std::current_exception();
    }
    // A capture ends in the journal only once what it rests on is on disk:
    // the renamed Ids' file and its log entry. Were the log to fail, the
    // stored fuelings stay open and are taken up again with the next one,
    // which writes the entries the log lacks.
    diretorios.PConclui();
    try {
        log.PGrava();
        vDiario.PConclui(vGrupo->vConclusoes);
    } catch (const EErro&) {
        if (!pErro)
            pErro = std::current_exception();
    }
    return semFalha;
}

// A failure after the one shown goes to the log, saying what became of the
// fueling; when the log cannot take it either, that failure is shown
// instead. Either way the loop goes on.
void TCapturaAbastecimento::PRegistraFalha(const TEntrada& pEntrada, const EErro& pErro,
                                           std::exception_ptr& pErroMostrado) const
{
    // Told already, at the attempt that failed first.
    if (vRepeticao)
        return;
    using F = TFaseAbastecimento;
    QString texto;
    if (pEntrada.vFase == F::Gravado || pEntrada.vFase == F::Encerrado)
        texto = QStringLiteral("Abastecimento gravado; ocorreu um erro depois da gravação.");
    else if (pEntrada.vFase == F::Incerto)
        texto = QStringLiteral("Abastecimento talvez gravado: a conexão caiu antes da resposta do banco de dados; "
                               "ele só é gravado de novo se não estiver lá.");
    else if (pEntrada.vNumero > 0)
        texto = QStringLiteral("Abastecimento não gravado; fica pendente para nova tentativa.");
    else if (pEntrada.vEntrega)
        texto = QStringLiteral("Abastecimento não gravado; o concentrador o enviará novamente.");
    else
        texto = QStringLiteral("Abastecimento não gravado.");
    try {
        TGenerico::PGeraLog(texto + QStringLiteral("\rMotivo: ") + pErro.Mensagem());
    } catch (const EErro&) {
        if (!pErroMostrado)
            pErroMostrado = std::current_exception();
    }
}

bool TCapturaAbastecimento::FProcessa(const std::vector<TEntrada>& pEntradas, std::exception_ptr pErroDiario,
                                      bool* pRecebido)
{
    using F = TFaseAbastecimento;
    std::exception_ptr primeiroErro = pErroDiario;
    bool parado = false;
    for (size_t i = 0; i < pEntradas.size(); ++i) {
        TEntrada entrada = pEntradas[i];
        const bool ultima = i + 1 == pEntradas.size();
        // A capture that failed before its row was known holds the ones
        // behind it: they would take its pair. They wait in the journal, in
        // their order, for the next attempt; an event the journal could not
        // take has nowhere to wait, and is given back to the component,
        // which delivers it again.
        if (parado) {
            if (entrada.vNumero <= 0)
                PRegistraFalha(entrada, EErro(QStringLiteral("a gravação de um abastecimento anterior ainda não terminou.")),
                               primeiroErro);
            if (pRecebido && ultima)
                *pRecebido = FRecebido(entrada);
            continue;
        }
        TFim fim = TFim::Encerrada;
        std::exception_ptr erroDiario;
        try {
            fim = FCaptura(entrada, vGrupo && i > 0, erroDiario);
            vFalhaMostrada = false;
        } catch (const EErro& erro) {
            if (!primeiroErro && !vFalhaMostrada)
                primeiroErro = std::current_exception();
            else
                PRegistraFalha(entrada, erro, primeiroErro);
            // A row stored has its numbering moved on, even if its log entry
            // failed: it holds nobody up.
            parado = entrada.vFase != F::Gravado && entrada.vFase != F::Encerrado;
        }
        if (erroDiario && !primeiroErro)
            primeiroErro = erroDiario;
        if (pRecebido && ultima)
            *pRecebido = FRecebido(entrada);
        // The rest of a group goes to the next one, numbered afresh.
        if (vGrupo && fim == TFim::Adiada)
            break;
    }
    if (primeiroErro) {
        vFalhaMostrada = true;
        std::rethrow_exception(primeiroErro);
    }
    return !parado;
}

// --- one capture ---------------------------------------------------------------------

TCapturaAbastecimento::TFim TCapturaAbastecimento::FCaptura(TEntrada& pEntrada, bool pAdiavel,
                                                           std::exception_ptr& pErroDiario)
{
    const TLeitura l(pEntrada);
    if (!vGrupo)
        vNumeracao.PEsqueceSequencia(); // another program may have raised it
    std::optional<TAbastecimento> abastecimento;
    TNumeracao::TPar par;
    try {
        abastecimento = FMonta(pEntrada, l);
        if (!abastecimento)
            return TFim::Encerrada;
        vNumeracao.PResolveIncerto(FBanco());
        if (FPodeTerLinha(pEntrada.vFase) && FRetomaTentativa(pEntrada, l, *abastecimento))
            return TFim::Encerrada;
        // Settles a lost insert first: its row, once found, names the
        // fueling if this is it, delivered again.
        par = vNumeracao.FProximo(FBanco());
        if (FRetomaSemDiario(pEntrada, l, *abastecimento))
            return TFim::Encerrada;
    } catch (const EErro&) {
        PGuarda(pEntrada); // it waits in the journal for the next attempt
        throw;
    }
    if (pAdiavel && pEntrada.vTentativaPrevista && pEntrada.vTentativa != par)
        return TFim::Adiada;
    abastecimento->SetId(par.first);
    abastecimento->SetSequencia(par.second);
    PNumera(pEntrada, par, pErroDiario);
    return FInsere(pEntrada, l, *abastecimento);
}

// The record as the station stores it: registry, values, stamp. Nothing,
// with the fueling ended, when it is no fueling of the station's.
std::optional<TAbastecimento> TCapturaAbastecimento::FMonta(TEntrada& pEntrada, const TLeitura& l)
{
    std::optional<TAbastecimento> abastecimento = FDadosBico(l);
    if (!abastecimento) {
        PDescarta(pEntrada, l);
        return std::nullopt;
    }
    if (FSemDataValida(l)) {
        if (l.dia_mes_ano != 0)
            PRegistraDataInvalida(l);
        PDescarta(pEntrada, l);
        return std::nullopt;
    }
    QDateTime momento = pEntrada.vMomento;
    if (l.vEvento != cAbasteceu)
        momento = *FDecodificaDataHora(l.dia_mes_ano, l.hora_min_seg, QDate::currentDate());
    abastecimento->SetLitragem(TGenerico::FRetornaCasasDecimais(l.cdvol, l.vol));
    abastecimento->SetEncerrantefinal(TGenerico::FRetornaCasasDecimais(l.cdtot, l.total));
    abastecimento->SetPrecounit(TGenerico::FRetornaCasasDecimais(l.cdppl, l.ppl));
    abastecimento->SetValor(TGenerico::FArredondaValor(abastecimento->Precounit() * abastecimento->Litragem()));
    abastecimento->SetDataHora(momento);
    return abastecimento;
}

void TCapturaAbastecimento::PDescarta(TEntrada& pEntrada, const TLeitura& l)
{
    // A row an attempt left before its nozzle left the registry stays; the
    // numbering must not give its pair again.
    if (FPodeTerLinha(pEntrada.vFase) && pEntrada.vTentativa)
        vNumeracao.PPassaSeGravado(FBanco(), *pEntrada.vTentativa);
    PMuda(pEntrada, TFaseAbastecimento::Descartado);
    PEncerra(pEntrada);
    PConfereEncerrante(l, std::nullopt);
}

// An earlier attempt may have stored its row, with its numbering: looked
// for before anything is inserted again, and, when its answer was lost,
// only once the attachment it went on has left the server.
bool TCapturaAbastecimento::FRetomaTentativa(TEntrada& pEntrada, const TLeitura& l, TAbastecimento pAbastecimento)
{
    if (pEntrada.vAnexoPerdido)
        FBanco().PAguardaFimDoAnexo(*pEntrada.vAnexoPerdido);
    pAbastecimento.SetId(pEntrada.vTentativa->first);
    pAbastecimento.SetSequencia(pEntrada.vTentativa->second);
    if (!FBanco().FExisteAbastecimento(pAbastecimento)) {
        PMuda(pEntrada, pEntrada.vNumero > 0 ? TFaseAbastecimento::Guardado : TFaseAbastecimento::Recebido);
        return false;
    }
    PMuda(pEntrada, TFaseAbastecimento::Gravado);
    vNumeracao.PUsado(FBanco(), *pEntrada.vTentativa);
    PEncerraRetomada(pEntrada, l, pAbastecimento);
    vNumeracao.PSobeSequencia(FBanco());
    return true;
}

// A fueling the journal could not take, stored then (or its lost insert
// found since), delivered again: its row is known by its delivery, or by
// nozzle, final totaliser and volume.
bool TCapturaAbastecimento::FRetomaSemDiario(TEntrada& pEntrada, const TLeitura& l, const TAbastecimento& pAbastecimento)
{
    const std::optional<TAbastecimento> gravado = vNumeracao.FGravadoSemDiario(pEntrada.vEntrega, pAbastecimento);
    if (!gravado)
        return false;
    // Its entry as it was written then: the row's numbering and stamp.
    TAbastecimento abastecimento = pAbastecimento;
    abastecimento.SetId(gravado->Id());
    abastecimento.SetSequencia(gravado->Sequencia());
    abastecimento.SetDataHora(gravado->DataHora());
    PMuda(pEntrada, TFaseAbastecimento::Gravado);
    PEncerraRetomada(pEntrada, l, abastecimento);
    return true;
}

// On disk before the insert: after a crash, the retry must know that a row
// may already be there. A forecast journaled with the event is that line
// already.
void TCapturaAbastecimento::PNumera(TEntrada& pEntrada, TNumeracao::TPar pPar, std::exception_ptr& pErroDiario)
{
    const bool prevista = pEntrada.vNumero > 0 && pEntrada.vTentativaPrevista && pEntrada.vTentativa == pPar;
    if (prevista)
        vDiario.PUsaTentativaPrevista(pEntrada.vNumero);
    else if (pEntrada.vNumero > 0)
        vDiario.PTentativa(pEntrada.vNumero, pPar.first, pPar.second);
    else if (pEntrada.vNumero == cAdiada) {
        try {
            pEntrada.vNumero = vDiario.FRegistraComTentativa(pEntrada.vEvento, pEntrada.vArgs, pEntrada.vMomento,
                                                             pEntrada.vEntrega, pPar.first, pPar.second);
        } catch (const EErro&) {
            // Stored all the same while the component keeps it; the
            // operator learns the journal failed.
            pErroDiario = std::current_exception();
            pEntrada.vNumero = cSemDiario;
        }
    }
    pEntrada.vTentativa = pPar;
    pEntrada.vTentativaPrevista = false;
    PMuda(pEntrada, TFaseAbastecimento::Numerado);
}

// The insert and what follows it. A failure that may pass raises and leaves
// the fueling pending; a refusal for good has been logged with its reason
// and uses its Id up: retrying would only be refused again, so it ends.
TCapturaAbastecimento::TFim TCapturaAbastecimento::FInsere(TEntrada& pEntrada, const TLeitura& l,
                                                          const TAbastecimento& pAbastecimento)
{
    using F = TFaseAbastecimento;
    const TNumeracao::TPar par(pAbastecimento.Id(), pAbastecimento.Sequencia());
    // The next Id is written beside the settings file while the insert
    // runs; it replaces the file only once the insert has ended.
    auto preparada = std::async(std::launch::async, [par] { return TNumeracao::FPrepara(par); });
    bool gravado = false;
    try {
        gravado = FBanco().FInsereAbastecimento(pAbastecimento);
    } catch (const EGravacaoIncerta& erro) {
        PMuda(pEntrada, F::Incerto);
        vNumeracao.PIncerto(pAbastecimento, erro.Anexo(), pEntrada.vNumero <= 0, pEntrada.vEntrega);
        // A start that follows must know which attachment to wait for: this
        // run's memory of it dies with the program.
        if (pEntrada.vNumero > 0) {
            try {
                vDiario.PAnexoPerdido(pEntrada.vNumero, erro.Anexo());
            } catch (const EErro&) {
                // the failure under way is the one shown
            }
        }
        throw;
    } catch (const EErro&) {
        PMuda(pEntrada, pEntrada.vNumero > 0 ? F::Guardado : F::Recebido);
        throw;
    }
    PMuda(pEntrada, gravado ? F::Gravado : F::Recusado);
    if (gravado) {
        TEstadoConector::PAbastecimentoGravado(par.second, par.first);
        if (pEntrada.vNumero <= 0 && pEntrada.vEntrega)
            vNumeracao.PGravadoSemDiario(*pEntrada.vEntrega, pAbastecimento);
    }
    const QString texto = FTextoLog(l, pAbastecimento);
    // The entry goes to disk while the numbering moves on: a crash between
    // the two leaves the capture open, and the capture taken up again does
    // not write an entry the log already holds.
    std::shared_future<void> entrada;
    if (gravado)
        entrada = TGenerico::FGeraLogEmParalelo(texto);
    vNumeracao.PUsado(FBanco(), par, preparada.get());
    if (gravado) {
        // Ended only once its entry is in the log, as a capture taken up again
        // does (PEncerraRetomada).
        entrada.get();
        PEncerra(pEntrada);
    } else {
        // A refusal leaves no row for a retry to find: were its end lost to a
        // power cut, the start-up would insert it again under a new Id, to be
        // refused again. Refusals are rare; the sync costs nothing else.
        PEncerra(pEntrada, true);
        TGenerico::PGeraLog(texto);
    }
    PConfereEncerrante(l, gravado ? std::optional(QPair<int, int>(par.second, par.first)) : std::nullopt);
    if (gravado)
        PConferePreco(l, pAbastecimento);
    PRecarregaGrade();
    // The fueling has ended; a sequence that cannot rise after 9999 is told
    // now, and holds the next one.
    vNumeracao.PSobeSequencia(FBanco());
    return TFim::Encerrada;
}

// An event not in the journal yet goes there when its capture must wait.
void TCapturaAbastecimento::PGuarda(TEntrada& pEntrada)
{
    if (pEntrada.vNumero != cAdiada || pEntrada.vFase != TFaseAbastecimento::Recebido)
        return;
    try {
        pEntrada.vNumero = vDiario.FRegistra(pEntrada.vEvento, pEntrada.vArgs, pEntrada.vMomento, pEntrada.vEntrega);
        PMuda(pEntrada, TFaseAbastecimento::Guardado);
    } catch (const EErro&) {
        pEntrada.vNumero = cSemDiario; // the failure already under way is the one shown
    }
}

void TCapturaAbastecimento::PEncerra(TEntrada& pEntrada, bool pSincroniza)
{
    PMuda(pEntrada, TFaseAbastecimento::Encerrado);
    if (pEntrada.vNumero <= 0)
        return;
    // In a group the end waits for the group's log entries and Ids.
    if (vGrupo && !pSincroniza)
        vGrupo->vConclusoes.push_back(pEntrada.vNumero);
    else
        vDiario.PConclui(pEntrada.vNumero, pSincroniza);
}

// A stored fueling ends in the journal only once its log entry is written:
// a crash between the two loses neither, as the capture taken up again finds
// the row, and writes the entry only when the log does not hold it yet. (The
// end of a capture is not synced; had it come first, a cut could keep it and
// lose the entry, or lose it and have the entry written twice.)
void TCapturaAbastecimento::PEncerraRetomada(TEntrada& pEntrada, const TLeitura& l, const TAbastecimento& pGravado)
{
    const QString texto = FTextoLog(l, pGravado);
    if (!FJaNoLog(pEntrada, texto))
        TGenerico::PGeraLog(texto);
    PEncerra(pEntrada);
    PConfereEncerrante(l, QPair<int, int>(pGravado.Sequencia(), pGravado.Id()));
    PConferePreco(l, pGravado);
    PRecarregaGrade();
}

// Told once a day per nozzle and price: a pump left at the wrong price
// would otherwise fill the log with every fueling. A run started again the
// same day finds its entry there and does not write it twice.
void TCapturaAbastecimento::PConferePreco(const TLeitura& l, const TAbastecimento& pGravado)
{
    const auto preco = TEncerrantes::FValor(l.ppl, l.cdppl);
    if (!vPrecos || !preco)
        return;
    const TConferenciaPrecos::TMilesimos cobrado = preco->vMilesimos;
    const QString codigo = TBancoDados::FCodigoConcentrador(l.sl, l.bo, l.bi);
    const QDate dia = QDate::currentDate();
    if (!vPrecos->FConfere(codigo, pGravado.Codbico(), cobrado, dia))
        return;
    const QString texto =
        QStringLiteral("Preço diferente do cadastrado no bico %1 (sl=%2 bo=%3 bi=%4): a bomba cobrou R$%5 por "
                       "litro, o cadastro tem R$%6.\rOs abastecimentos seguintes desse bico a esse preço não vão "
                       "ao log hoje; o livro das bombas mostra todos.")
            .arg(pGravado.Codbico(), QString::number(l.sl), QString::number(l.bo), QString::number(l.bi),
                 TGenerico::FFormataNumero(static_cast<double>(cobrado) / 1000.0, 3),
                 TGenerico::FFormataNumero(static_cast<double>(vPrecos->FCadastrado(codigo).value_or(0)) / 1000.0, 3));
    if (!TGenerico::FTemEntradaNoLog(dia, texto))
        TGenerico::PGeraLog(texto);
}

// The registry look-ups of a nozzle; within a group, once per nozzle.
std::optional<TAbastecimento> TCapturaAbastecimento::FDadosBico(const TLeitura& l)
{
    const QString codigo = TBancoDados::FCodigoConcentrador(l.sl, l.bo, l.bi);
    if (vGrupo) {
        if (const auto achado = vGrupo->vBicos.find(codigo); achado != vGrupo->vBicos.end())
            return achado->second;
    }
    const std::unique_ptr<TAbastecimento> dados = FBanco().FRetornaDadosBicoCadastrado(l.sl, l.bo, l.bi);
    std::optional<TAbastecimento> resultado;
    if (dados)
        resultado = *dados;
    if (vGrupo)
        vGrupo->vBicos[codigo] = resultado;
    return resultado;
}

// The attempt that died wrote to the log of its own day, between the event's
// arrival and now.
bool TCapturaAbastecimento::FJaNoLog(const TEntrada& pEntrada, const QString& pTexto)
{
    const QDate hoje = QDate::currentDate();
    for (QDate dia = std::max(pEntrada.vMomento.date(), hoje.addDays(-31)); dia <= hoje; dia = dia.addDays(1)) {
        if (TGenerico::FTemEntradaNoLog(dia, pTexto))
            return true;
    }
    return false;
}

// Litres that left the pump without a fueling are told in the log; the
// check never holds a fueling back, whatever it meets.
void TCapturaAbastecimento::PConfereEncerrante(const TLeitura& l, const std::optional<QPair<int, int>>& pNumeracao)
{
    if (!vEncerrantes)
        return;
    const auto fim = TEncerrantes::FValor(l.total, l.cdtot);
    const auto volume = TEncerrantes::FValor(l.vol, l.cdvol);
    if (!fim || !volume)
        return;
    std::optional<TEncerrantes::TValor> inicio;
    if (l.vEvento == cAbasteceu2)
        inicio = TEncerrantes::FValor(l.total_ini, l.cdtot_ini);
    else
        inicio = TEncerrantes::TValor{fim->vMilesimos - volume->vMilesimos, fim->vUnidade + volume->vUnidade};
    if (!inicio)
        return;
    try {
        vEncerrantes->PAbastecimento(TBancoDados::FCodigoConcentrador(l.sl, l.bo, l.bi), *inicio, *fim, pNumeracao);
    } catch (const EErro&) {
        // the log could not take the entry; the base has moved on all the same
    }
}

void TCapturaAbastecimento::PRecarregaGrade()
{
    // The grid and its refresher live on the main thread, with the program's
    // one database object.
    if (!vGrid)
        return;
    if (QThread::currentThread() == vGrid->thread()) {
        if (BancoDados)
            BancoDados->PSolicitaAtualizacaoGrid(vGrid);
        return;
    }
    QMetaObject::invokeMethod(
        vGrid,
        [grid = vGrid] {
            if (BancoDados)
                BancoDados->PSolicitaAtualizacaoGrid(grid);
        },
        Qt::QueuedConnection);
}

QString TCapturaAbastecimento::FTextoLog(const TLeitura& l, const TAbastecimento& a)
{
    const QChar cr = QLatin1Char('\r');
    QString dataHora;
    if (l.vEvento == cAbasteceu)
        dataHora = QStringLiteral("Data: ") + TGenerico::FFormataData(a.DataHora().date()) + cr +
                   QStringLiteral("Hora: ") + TGenerico::FFormataHora(a.DataHora().time());
    else
        dataHora = QStringLiteral("Data: ") + FTextoData(l.dia_mes_ano) + QStringLiteral(" Hora: ") +
                   FTextoHora(l.hora_min_seg);
    return QStringLiteral("Sl: ") + TGenerico::FCompletaZero(l.sl, 2) + cr + QStringLiteral("Bo: ") +
           TGenerico::FCompletaZero(l.bo, 2) + cr + QStringLiteral("Bi: ") + TGenerico::FCompletaZero(l.bi, 2) + cr +
           QStringLiteral("CodBico: ") + a.Codbico() + cr + QStringLiteral("Litragem: ") +
           TGenerico::FFormataNumero(a.Litragem(), 3) + cr + QStringLiteral("Preço Unitário: ") +
           TGenerico::FFormataNumero(a.Precounit(), 3) + cr + QStringLiteral("Valor: ") +
           TGenerico::FFormataNumero(a.Valor(), 2) + cr + dataHora + cr + QStringLiteral("Id: ") +
           QString::number(a.Id()) + cr + QStringLiteral("Sequencia: ") + QString::number(a.Sequencia());
}

// An off-line event without a valid date and time is no fueling, whatever
// the registry says. A date of 0 is the pump window's test call; a time of 0
// is a fueling made at midnight.
bool TCapturaAbastecimento::FSemDataValida(const TLeitura& l)
{
    return l.vEvento != cAbasteceu &&
           (l.dia_mes_ano == 0 || !FDecodificaDataHora(l.dia_mes_ano, l.hora_min_seg, QDate::currentDate()));
}

void TCapturaAbastecimento::PRegistraDataInvalida(const TLeitura& l)
{
    // Kept out of the database, but never out of sight: the raw values let
    // an operator enter the sale by hand.
    QStringList brutos;
    for (const qint64 a : l.vBrutos)
        brutos.append(QString::number(a));
    TGenerico::PGeraLog(QStringLiteral("Abastecimento com data ou hora inválida, não gravado no banco de dados.\r") +
                        QStringLiteral("Evento: %1\r").arg(l.vEvento == cAbasteceu2 ? QStringLiteral("OnAbasteceu2")
                                                                                    : QStringLiteral("OnAbasteceuOff")) +
                        QStringLiteral("Sl: %1\rBo: %2\rBi: %3\r")
                            .arg(TGenerico::FCompletaZero(l.sl, 2), TGenerico::FCompletaZero(l.bo, 2),
                                 TGenerico::FCompletaZero(l.bi, 2)) +
                        QStringLiteral("dia_mes_ano: %1\rhora_min_seg: %2\r").arg(l.dia_mes_ano).arg(l.hora_min_seg) +
                        QStringLiteral("Argumentos: ") + brutos.join(QLatin1Char(' ')));
}
