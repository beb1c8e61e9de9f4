#include "UExecutorBanco.h"

#include "UAplicacao.h"
#include "UBancoDados.h"
#include "UCapturaAbastecimento.h"
#include "UConferenciaPrecos.h"
#include "UEncerrantes.h"
#include "UErro.h"
#include "UEstadoConector.h"
#include "UGenerico.h"
#include "ULimiteTermino.h"
#include "UStatusGuardados.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <mutex>

// A failure is shown on the main thread, where the operator is; the
// executor goes on meanwhile. One not shown yet when the executor ends is
// dropped with it.
void TExecutorBanco::PMostraNaJanela(const std::exception_ptr& pErro)
{
    QMetaObject::invokeMethod(vNaJanela.get(), [pErro] { TAplicacao::PMostraErro(pErro); }, Qt::QueuedConnection);
}

// Whether writing this letter writes every row pOutro would.
bool TExecutorBanco::TStatus::FCobre(const TStatus& pOutro) const
{
    if (vTanque != pOutro.vTanque || vNumBomba != pOutro.vNumBomba)
        return false;
    return vBomba || (!pOutro.vBomba && vBico == pOutro.vBico);
}

TExecutorBanco::TExecutorBanco(TCapturaAbastecimento& pCaptura, TEncerrantes* pEncerrantes, TAvisos pAvisos,
                               const QString& pArquivoStatus)
    : vCaptura(pCaptura), vBanco(std::make_unique<TBancoDados>(TDadosConexao{})), vAvisos(std::move(pAvisos)),
      vArquivoStatus(pArquivoStatus), vNaLinha(std::make_unique<QObject>()), vNaJanela(std::make_unique<QObject>()),
      vEncerrantes(pEncerrantes)
{
    PCarregaStatusGuardados();
    // The end's deadline saves the letters itself if the teardown has not
    // reached them (the window held by a statement on a hung server).
    TLimiteTermino::PDefineUltimaGuarda([this] {
        vGuardandoFim = true;
        PGuardaStatusPendentes();
    });
    vReconecta = new QTimer(vNaLinha.get());
    vReconecta->setSingleShot(true);
    vReconecta->setInterval(cNovaConexaoMs);
    QObject::connect(vReconecta, &QTimer::timeout, vNaLinha.get(), [this] { PConecta(); });
    vGravaEncerrantes = new QTimer(vNaLinha.get());
    vGravaEncerrantes->setSingleShot(true);
    vGravaEncerrantes->setInterval(cEsperaEncerrantesMs);
    QObject::connect(vGravaEncerrantes, &QTimer::timeout, vNaLinha.get(), [this] { PGravaEncerrantes(); });
    vLePrecos = new QTimer(vNaLinha.get());
    vLePrecos->setInterval(cReleituraPrecosMs);
    QObject::connect(vLePrecos, &QTimer::timeout, vNaLinha.get(), [this] { PLePrecos(); });
    vLinha.setObjectName(QStringLiteral("ExecutorBanco"));
    vRepeteCaptura = new QTimer(vNaLinha.get());
    vRepeteCaptura->setSingleShot(true);
    vRepeteCaptura->setInterval(cNovaTentativaMs);
    QObject::connect(vRepeteCaptura, &QTimer::timeout, vNaLinha.get(), [this] { PTrataCaptura(true); });
    vRepeteStatus = new QTimer(vNaLinha.get());
    vRepeteStatus->setSingleShot(true);
    vRepeteStatus->setInterval(cNovaTentativaMs);
    QObject::connect(vRepeteStatus, &QTimer::timeout, vNaLinha.get(), [this] { PTrataStatus(); });
    vNaLinha->moveToThread(&vLinha);
    vLinha.start();
}

TExecutorBanco::~TExecutorBanco()
{
    // First, before anything that may wait on the database: whatever happens
    // next, the letters not yet written are on disk for the next start.
    vGuardandoFim = true;
    PGuardaStatusPendentes();
    QThread* const principal = QThread::currentThread();
    // Behind what is queued: the letters and fuelings handed over last
    // still get their turn. The attachment ends on the thread that used it.
    QMetaObject::invokeMethod(vNaLinha.get(), [this, principal] {
        vReconecta->stop();
        vRepeteCaptura->stop();
        vRepeteStatus->stop();
        vGravaEncerrantes->stop();
        vLePrecos->stop();
        PGravaEncerrantes();
        const std::lock_guard trava(vTravaBanco);
        vBanco.reset();
        vNaLinha->moveToThread(principal);
        vLinha.quit();
    }, Qt::QueuedConnection);
    constexpr int cEsperaFimMs = 3000;
    if (!vLinha.wait(cEsperaFimMs)) {
        vEncerrando = true;
        {
            const std::lock_guard trava(vTravaBanco);
            if (vBanco)
                vBanco->PAbandona();
        }
        vLinha.wait();
    }
    // What the last turns wrote no longer needs keeping.
    PGuardaStatusPendentes();
    TLimiteTermino::PDefineUltimaGuarda({});
}

// --- the attach ----------------------------------------------------------------

void TExecutorBanco::PInicia()
{
    PNaLinha([this] { PConecta(); });
}

// On vLinha. The letters and fuelings wait for it; nothing else does.
void TExecutorBanco::PConecta()
{
    if (vEncerrando || vConectado)
        return;
    try {
        vBanco->PConectaBanco();
    } catch (const EErro& erro) {
        if (vEncerrando)
            return; // abandoned by the end, not an outage
        PRegistraSemBanco(erro.Mensagem());
        vReconecta->start();
        return;
    }
    vConectado = true;
    TEstadoConector::PBancoConectado();
    PRegistraConexao();
    if (vAvisos.vConectado) {
        QMetaObject::invokeMethod(vNaJanela.get(), [aviso = vAvisos.vConectado, dados = vBanco->FDadosConexao()] {
            aviso(dados);
        }, Qt::QueuedConnection);
    }
    PAtualizaEncerrantes();
    PLePrecos();
    vLePrecos->start();
    try {
        vCaptura.PReprocessaPendentes();
    } catch (...) {
        PMostraNaJanela(std::current_exception());
    }
    PTrataCaptura(true);
    PTrataStatus();
}

// One entry for each reason the client gives, however often it gives it:
// an attach tried every few seconds all day must not fill the log.
void TExecutorBanco::PRegistraSemBanco(const QString& pMotivo)
{
    if (!vSemBancoDesde.isValid())
        vSemBancoDesde.start();
    TEstadoConector::PBancoAusente(pMotivo);
    if (!vMotivosRegistrados.contains(pMotivo) && TBancoDados::FRegistraFalhaConexao(pMotivo))
        vMotivosRegistrados.insert(pMotivo);
    // Told once the second try has failed too: a first attach that only ran
    // slow (an engine starting, a machine busy at power-on) is no outage to
    // stop the operator for.
    if (++vTentativasSemBanco == 2 && vAvisos.vSemBanco) {
        QMetaObject::invokeMethod(vNaJanela.get(), [aviso = vAvisos.vSemBanco, pMotivo] { aviso(pMotivo); },
                                  Qt::QueuedConnection);
    }
}

void TExecutorBanco::PRegistraConexao()
{
    if (!vSemBancoDesde.isValid())
        return;
    const qint64 segundos = vSemBancoDesde.elapsed() / 1000;
    vSemBancoDesde.invalidate();
    const QString duracao = QStringLiteral("%1:%2:%3")
                                .arg(segundos / 3600, 2, 10, QLatin1Char('0'))
                                .arg(segundos / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(segundos % 60, 2, 10, QLatin1Char('0'));
    try {
        TGenerico::PGeraLog(QStringLiteral("Conexão com o banco de dados estabelecida.\rTempo sem o banco de dados: ") +
                            duracao);
    } catch (const EErro&) {
        // the captures that follow show the log's failure
    }
}

void TExecutorBanco::PNaLinha(std::function<void()> pAcao)
{
    QMetaObject::invokeMethod(
        vNaLinha.get(),
        [this, acao = std::move(pAcao)] {
            if (!vEncerrando)
                acao();
        },
        Qt::QueuedConnection);
}

void TExecutorBanco::PCapturaPendentes()
{
    PNaLinha([this] { PTrataCaptura(false); });
}

bool TExecutorBanco::FExecutaAguardando(const std::function<void()>& pAcao, int pEsperaMs)
{
    if (!vConectado)
        return false;
    // Shared with the queued call, which may come after this has given up.
    struct TVez {
        std::mutex vTrava;
        std::condition_variable vSinal;
        bool vDesistiu = false;
        bool vComecou = false;
        bool vTerminou = false;
        std::exception_ptr vErro;
    };
    const auto vez = std::make_shared<TVez>();
    PNaLinha([vez, &pAcao] {
        {
            const std::lock_guard trava(vez->vTrava);
            if (vez->vDesistiu)
                return;
            vez->vComecou = true;
        }
        std::exception_ptr erro;
        try {
            pAcao();
        } catch (...) {
            erro = std::current_exception();
        }
        const std::lock_guard trava(vez->vTrava);
        vez->vErro = erro;
        vez->vTerminou = true;
        vez->vSinal.notify_all();
    });
    std::unique_lock trava(vez->vTrava);
    if (!vez->vSinal.wait_for(trava, std::chrono::milliseconds(pEsperaMs), [&] { return vez->vComecou; })) {
        vez->vDesistiu = true;
        return false;
    }
    // Once begun it is waited for: what it stores must be answered for. It
    // stops at its first failure, so it takes at most one statement's bound.
    vez->vSinal.wait(trava, [&] { return vez->vTerminou; });
    if (vez->vErro)
        std::rethrow_exception(vez->vErro);
    return true;
}

// On vLinha.
void TExecutorBanco::PTrataCaptura(bool pRepeticao)
{
    if (vEncerrando || !vConectado)
        return;
    PAtualizaEncerrantes();
    try {
        vCaptura.PCapturaPendentes(pRepeticao);
    } catch (const EErroBanco& erro) {
        if (erro.ConexaoPerdida())
            TEstadoConector::PBancoAusente(erro.Mensagem());
        PMostraNaJanela(std::current_exception());
    } catch (...) {
        PMostraNaJanela(std::current_exception());
    }
    if (vCaptura.FTemPendentes()) {
        vRepeteCaptura->start();
    } else {
        vRepeteCaptura->stop();
        TEstadoConector::PBancoConectado();
    }
    if (vEncerrantes && vEncerrantes->FAlterado() && !vGravaEncerrantes->isActive())
        vGravaEncerrantes->start();
}

// --- the registered prices -----------------------------------------------------

// On vLinha, between captures. A read that fails keeps the prices read
// before: the next turn tries again, and the outage is told elsewhere.
void TExecutorBanco::PLePrecos()
{
    if (!vPrecos)
        return;
    try {
        std::map<QString, TConferenciaPrecos::TMilesimos> precos;
        for (const auto& [codigo, preco] : vBanco->FPrecosCadastrados())
            precos[codigo] = TConferenciaPrecos::FMilesimos(preco);
        vPrecos->PDefineCadastro(std::move(precos));
    } catch (const EErro&) {
    }
}

// --- the nozzles' totalisers ------------------------------------------------------

// On vLinha, before the first capture: the fuelings stored since the file
// was last written (those a crash kept from it) move the bases on. A
// database that does not answer now is asked again before the next capture.
void TExecutorBanco::PAtualizaEncerrantes()
{
    if (!vEncerrantes || vEncerrantesAtualizados)
        return;
    try {
        // The file knows where it stopped: only what came after. Without
        // one (a first start) each nozzle's first fueling gives its base:
        // finding the last reading of every nozzle in a long day would sort
        // the whole day in the database's memory.
        const auto ultima = vEncerrantes->FUltima();
        if (!ultima) {
            vEncerrantesAtualizados = true;
            return;
        }
        const TResultadoSql linhas =
            vBanco->FEncerrantesDepois(vEncerrantes->FDesde(), ultima->first, ultima->second);
        std::vector<TEncerrantes::TLinha> guardadas;
        guardadas.reserve(static_cast<size_t>(linhas.Linhas()));
        const auto milesimos = [&](int i, const QString& pColuna) {
            return qRound64(linhas.FTexto(i, pColuna).toDouble() * 1000.0);
        };
        for (int i = 0; i < linhas.Linhas(); ++i) {
            guardadas.push_back({linhas.FTexto(i, QStringLiteral("codconcentrador")),
                                 milesimos(i, QStringLiteral("encerrantefinal")), milesimos(i, QStringLiteral("litragem")),
                                 linhas.FInteiro(i, QStringLiteral("sequencia")), linhas.FInteiro(i, QStringLiteral("id"))});
        }
        vEncerrantes->PAtualiza(guardadas);
        vEncerrantesAtualizados = true;
    } catch (const EErro& erro) {
        // the captures go on; the bases are brought up to date next time
        if (const auto* falha = dynamic_cast<const EErroBanco*>(&erro); falha && falha->ConexaoPerdida())
            TEstadoConector::PBancoAusente(falha->Mensagem());
    }
}

void TExecutorBanco::PNovoEncerrante(const QString& pCodigo, const TEncerrantes::TValor& pValor, bool pDefinido)
{
    PNaLinha([this, pCodigo, pValor, pDefinido] {
        if (!vEncerrantes)
            return;
        try {
            if (pDefinido)
                vEncerrantes->PDefinido(pCodigo, pValor);
            else
                vEncerrantes->PLeitura(pCodigo, pValor);
        } catch (const EErro&) {
            // the log could not take the entry; the base is set all the same
        }
        if (!vGravaEncerrantes->isActive())
            vGravaEncerrantes->start();
    });
}

// On vLinha. A file that cannot be written is tried again at the next
// change; meanwhile the stored fuelings still hold every base it lacks.
void TExecutorBanco::PGravaEncerrantes()
{
    if (!vEncerrantes)
        return;
    try {
        vEncerrantes->PGrava();
    } catch (const EErro&) {
    }
}

// --- status letters --------------------------------------------------------------

void TExecutorBanco::PGravaStatus(bool pBomba, const QString& pLetra, int pTanque, int pNumBomba, int pBico)
{
    TStatus novo{{pBomba, pLetra, pTanque, pNumBomba, pBico}};
    {
        const std::lock_guard trava(vTravaFila);
        // The newest letter of the same rows is the only one worth writing;
        // a letter of the whole pump stays ahead of a newer one of a nozzle.
        for (auto i = vFila.begin(); i != vFila.end();) {
            if (novo.FCobre(*i)) {
                // The rows are still held back: the newer letter's failure
                // was told with the older one's.
                novo.vRetido = novo.vRetido || i->vRetido || i->vTentado;
                novo.vTentado = novo.vTentado || i->vTentado;
                i = vFila.erase(i);
            } else {
                ++i;
            }
        }
        vFila.push_back(novo);
        TEstadoConector::PStatusPendentes(static_cast<int>(vFila.size()));
        if (std::exchange(vStatusAgendado, true))
            return;
    }
    PNaLinha([this] { PTrataStatus(); });
}

size_t TExecutorBanco::FStatusPendentes() const
{
    const std::lock_guard trava(vTravaFila);
    return vFila.size();
}

// On vLinha: every letter waiting, oldest first. One whose rows another
// program holds waits for the next turn, and so does any later letter of
// the same rows; the others go on. A database that is not there ends the
// turn: the rest would only wait for it too.
void TExecutorBanco::PTrataStatus()
{
    if (vEncerrando || !vConectado)
        return;
    std::vector<TStatus> fila;
    {
        const std::lock_guard trava(vTravaFila);
        vStatusAgendado = false;
        fila = vFila;
    }
    std::vector<TStatus> retidos;
    bool parar = false;
    for (TStatus& status : fila) {
        const bool atras = std::any_of(retidos.begin(), retidos.end(),
                                       [&](const TStatus& r) { return r.FCobre(status) || status.FCobre(r); });
        const bool gravado = !parar && !atras && FGravaUmStatus(status, parar);
        const std::lock_guard trava(vTravaFila);
        const auto naFila = std::find_if(vFila.begin(), vFila.end(), [&](const TStatus& s) {
            return s.FCodigo() == status.FCodigo() && s.vBomba == status.vBomba && s.vLetra == status.vLetra;
        });
        if (naFila == vFila.end()) {
            // A newer letter replaced it meanwhile; a failure just told is
            // the newer one's too, since its rows are the ones held back.
            for (TStatus& novo : vFila) {
                if (!gravado && status.vTentado && novo.FCobre(status))
                    novo.vTentado = novo.vRetido = true;
            }
            continue;
        }
        if (gravado) {
            if (naFila->vRetido || status.vRetido)
                vGravadosAposFalha.append(status.FCodigo() + QLatin1Char(' ') + status.vLetra);
            vFila.erase(naFila);
            continue;
        }
        naFila->vTentado = naFila->vTentado || status.vTentado;
        naFila->vRetido = naFila->vRetido || status.vTentado;
        retidos.push_back(status);
    }
    PRegistraGravados();
    PEsvaziaStatusGuardados();
    const std::lock_guard trava(vTravaFila);
    TEstadoConector::PStatusPendentes(static_cast<int>(vFila.size()));
    if (!vFila.empty() && !vStatusAgendado)
        vRepeteStatus->start();
}

// --- the letters kept across a restart ---------------------------------------------

// In the queue before any letter of this run, so that a newer one replaces it.
void TExecutorBanco::PCarregaStatusGuardados()
{
    if (vArquivoStatus.isEmpty())
        return;
    for (const TStatusGuardados::TLetra& l : TStatusGuardados::FLe(vArquivoStatus)) {
        TStatus status{l};
        status.vGuardado = true;
        std::erase_if(vFila, [&](const TStatus& s) { return status.FCobre(s); });
        vFila.push_back(status);
        vArquivoStatusCheio = true;
    }
}

// Any thread. Synced: it is written at the end, when a power cut may follow.
void TExecutorBanco::PGuardaStatusPendentes()
{
    if (vArquivoStatus.isEmpty())
        return;
    const std::lock_guard trava(vTravaFila);
    if (vFila.empty() && !vArquivoStatusCheio)
        return;
    const std::vector<TStatusGuardados::TLetra> letras(vFila.begin(), vFila.end());
    try {
        TStatusGuardados::PGrava(vArquivoStatus, letras);
        vArquivoStatusCheio = !vFila.empty();
    } catch (const EErro& erro) {
        qCritical("%s", qUtf8Printable(QStringLiteral("Os status dos bicos que aguardavam gravação não puderam ser "
                                                      "guardados: %1").arg(erro.Mensagem())));
    }
}

// On vLinha: once the letters kept have been written, or replaced by newer
// ones, the file must not bring them back after a later crash.
void TExecutorBanco::PEsvaziaStatusGuardados()
{
    const std::lock_guard trava(vTravaFila);
    if (vGuardandoFim || !vArquivoStatusCheio ||
        std::any_of(vFila.begin(), vFila.end(), [](const TStatus& s) { return s.vGuardado; }))
        return;
    try {
        TStatusGuardados::PGrava(vArquivoStatus, {});
        vArquivoStatusCheio = false;
    } catch (const EErro&) {
        // tried again after the next turn
    }
}

// False when the letter must wait; pParar when the database is not there.
bool TExecutorBanco::FGravaUmStatus(TStatus& pStatus, bool& pParar)
{
    try {
        vBanco->PAlteraStatusBico(pStatus.vBomba, pStatus.vLetra, pStatus.vTanque, pStatus.vNumBomba, pStatus.vBico);
        TEstadoConector::PBancoConectado();
        return true;
    } catch (const EErro& erro) {
        const auto* falhaBanco = dynamic_cast<const EErroBanco*>(&erro);
        // Refused for good: trying again would be refused again.
        const bool recusa = !falhaBanco || falhaBanco->Recusa();
        pParar = falhaBanco && falhaBanco->ConexaoPerdida();
        if (pParar)
            TEstadoConector::PBancoAusente(erro.Mensagem());
        if (!pStatus.vTentado || recusa) {
            try {
                TGenerico::PGeraLog(TBancoDados::FTextoFalhaStatus() + QStringLiteral("\rMotivo: ") + erro.Mensagem());
            } catch (const EErro&) {
                // the letter still waits; the log's failure shows elsewhere
            }
        }
        pStatus.vTentado = true;
        return recusa;
    }
}

// One entry once the letters held back by a failure have all landed.
void TExecutorBanco::PRegistraGravados()
{
    QStringList gravados;
    {
        const std::lock_guard trava(vTravaFila);
        const bool aindaRetidos =
            std::any_of(vFila.begin(), vFila.end(), [](const TStatus& s) { return s.vRetido || s.vTentado; });
        if (vGravadosAposFalha.isEmpty() || aindaRetidos)
            return;
        gravados = std::exchange(vGravadosAposFalha, {});
    }
    try {
        TGenerico::PGeraLog(QStringLiteral("Status do bico gravado depois da falha.\rBicos: ") +
                            gravados.join(QStringLiteral(", ")));
    } catch (const EErro&) {
    }
}
