/*
 * Gathers the station's database work over one Firebird connection, vConexao. Its settings come
 * from the CONEXAO section of ZelvioECF.ini, read anew on each request. Fuelings are stored with
 * an Id and a sequence that advance together: the next Id goes to the parameters file, and the
 * sequence is raised in paraposto. A failed insert ends one of three ways: a refusal is logged and
 * returns false, a retryable failure is rethrown, and a lost connection becomes EGravacaoIncerta
 * with the attachment that may still commit. The nozzle queries and the grid's day query use a
 * six-digit concentrator code built from tank, pump and nozzle.
 */
#include "UBancoDados.h"

#include "UAbastecimento.h"
#include "UArquivoIni.h"
#include "UBicos.h"
#include "UDiretorioPrograma.h"
#include "UFalhasRepetidas.h"
#include "UGenerico.h"
#include "UParametros.h"

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QThread>

#include <limits>
#include <thread>

namespace {

// An empty paraposto gives no row, and callers read that as sequence 0.
const QString cConsultaSequencia =
    QStringLiteral("select max(paraposto.sequenciaabast) sequenciaabast from paraposto");

const QString cInsereAbastecimento = QStringLiteral(
    "INSERT into mvabast( mvabast.Data, mvabast.Hora, mvabast.CodBico, mvabast.Combustivel, mvabast.Litragem, "
    "mvabast.Valor, mvabast.CodProd, mvabast.CodGrade, mvabast.CodFid, mvabast.PrecoUnit, mvabast.Desconto, "
    "mvabast.Emitido, mvabast.Id, mvabast.Sequencia, mvabast.EncerranteFinal) Values( :PData, :PHora, :PCodBico, "
    ":PCombustivel, :PLitragem, :PValor, :PCodProd, :PCodGrade, :PCodFid, :PPrecoUnit, :PDesconto, :PEmitido, :PId, "
    ":PSequencia, :PEncerranteFinal)");

const QString cDadosProduto = QStringLiteral(
    "select bombas.codbico, bombas.codempresa, bombas.codtanque, bombas.descricao, substring(tanques.codtanque from "
    "1 for 2) || substring(tanques.codtanque from 4 for 2) codgrade, tanques.codprod from bombas inner join tanques "
    "on (tanques.codtanque = bombas.codtanque) where bombas.codconcentrador = :PCodConcentrador");

// Cuts the six-character concentrator code into three pairs: characters 1-2, 3-4 and 5-6. For
// example, "010203" gives Slave "01", bomba "02" and Bico "03".
const QString cListaBicos = QStringLiteral(
    "select substring(bombas.codconcentrador from 1 for 2) as Slave, substring(bombas.codconcentrador from 3 for 2) "
    "as bomba, substring(bombas.codconcentrador from 5 for 2) as Bico, bombas.descricao, bombas.precovenda as "
    "preco, bombas.statusbico from bombas order by slave, bomba, bico");

// Its ten columns are the ones FAbastecimentosVazio declares, in the same order, so an empty grid
// and a filled one share a layout.
const QString cAbastecimentosDoDia = QStringLiteral(
    "select mvabast.data, mvabast.hora, substring(bombas.codtanque from 4 for 2) as tanque, substring(mvabast.codbico "
    "from 1 for 2) as Bomba, substring(mvabast.codbico from 4 for 2) as Bico, mvabast.litragem, mvabast.precounit as "
    "preco, mvabast.valor, mvabast.sequencia, mvabast.id from mvabast inner join bombas on(bombas.codbico = "
    "mvabast.codbico) where mvabast.data = :PData order by mvabast.data, mvabast.hora desc");

// Separates the fixed text of a log entry from the reason. FRegistraFalhaConexao turns the
// carriage return into a newline when it writes to stderr.
const QString cMotivo = QStringLiteral("\rMotivo: ");

QString FTexto(const QString& pSecao, const QString& pChave)
{
    // Opens the ini afresh on every call, so a change saved while the program runs is read on the
    // next look-up. A missing key gives an empty string.
    return TArquivoIni(TDiretorioPrograma::FArquivo(QStringLiteral("ZelvioECF.ini"))).FLeTexto(pSecao, pChave, QString());
}

} // namespace

TBancoDados::TBancoDados()
{
    // FLeDadosConexao throws EErro when the stored password cannot be decoded. The fallback keeps
    // the path and user but sends an empty password.
    try {
        vConexao.PDefineDados(FLeDadosConexao());
    } catch (const EErro&) {
        // An undecodable password reaches the database no more than a wrong
        // one would: the statements fail, and the attach says why.
        vConexao.PDefineDados({FTexto(QStringLiteral("CONEXAO"), QStringLiteral("CAMINHO")),
                               FTexto(QStringLiteral("CONEXAO"), QStringLiteral("USER")), QString(),
                               QStringLiteral("RoleName")});
    }
}

TBancoDados::TBancoDados(const TDadosConexao& pDados)
{
    vConexao.PDefineDados(pDados);
    // Only this constructor sets the lock wait; the default one leaves the connection's own
    // setting.
    vConexao.PDefineEsperaTrava(cEsperaTravaSegundos);
}

TResultadoSql TBancoDados::FConsultaAguardando(const QString& pSql)
{
    const QCoreApplication* aplicacao = QCoreApplication::instance();
    // Off the main thread, or with no application at all, the caller is not painting a window, so
    // the query simply blocks.
    if (!aplicacao || QThread::currentThread() != aplicacao->thread())
        return vConexao.FConsulta(pSql);
    TResultadoSql resultado;
    std::exception_ptr erro;
    QEventLoop espera;
    // On the main thread the query runs on a helper thread, and a local loop keeps events other
    // than user input moving until it ends.
    std::thread linha([&] {
        try {
            resultado = vConexao.FConsulta(pSql);
        } catch (...) {
            erro = std::current_exception();
        }
        // The quit is queued on the loop's thread. If the query ends before exec starts, the quit
        // waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&espera, &QEventLoop::quit, Qt::QueuedConnection);
    });
    espera.exec(QEventLoop::ExcludeUserInputEvents);
    // The lambda captures locals by reference, so the thread must be joined before they go out of
    // scope.
    linha.join();
    // A database error raised on the helper thread is rethrown here, on the caller's thread.
    if (erro)
        std::rethrow_exception(erro);
    return resultado;
}

QString TBancoDados::FCodigoConcentrador(int pTanque, int pBomba, int pBico)
{
    // Two digits each, in the order tank, pump, nozzle: tank 1, pump 2, nozzle 3 gives "010203".
    return TGenerico::FCompletaZero(pTanque, 2) + TGenerico::FCompletaZero(pBomba, 2) +
           TGenerico::FCompletaZero(pBico, 2);
}

TDadosConexao TBancoDados::FLeDadosConexao()
{
    const QString secao = QStringLiteral("CONEXAO");
    const QString senhaGravada = FTexto(secao, QStringLiteral("PASSWORD"));
    // The key passed to FDescripta is a third of the stored text's length: a 12-character entry
    // gives 4.
    return {FTexto(secao, QStringLiteral("CAMINHO")), FTexto(secao, QStringLiteral("USER")),
            TGenerico::FDescripta(senhaGravada, static_cast<int>(senhaGravada.size() / 3)), QStringLiteral("RoleName")};
}

bool TBancoDados::FRegistraFalhaConexao(const QString& pMotivo)
{
    // The fixed text is joined to the reason, so the log shows one entry for both.
    const QString texto = QStringLiteral("Ocorreu um erro ao ao tentar comunicar com o banco de dados.") + cMotivo + pMotivo;
    try {
        TGenerico::PGeraLog(texto);
        return true;
    } catch (const EErro& falhaLog) {
        // When the log cannot be written, the entry and the log's own failure go to stderr, and
        // false tells the caller that nothing reached the log.
        QString linhas = texto + QLatin1Char('\r') + falhaLog.Mensagem();
        qCritical("%s", qUtf8Printable(linhas.replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        return false;
    }
}

void TBancoDados::PConectaBanco()
{
    // Reads the ini each time, so an attach after the file is mended uses the new settings.
    const TDadosConexao dados = FLeDadosConexao();
    vConexao.PConecta(dados.vBanco, dados.vUsuario, dados.vSenha, dados.vPapel);
}

// --- fueling store ---------------------------------------------------------------

int TBancoDados::FRetornaSequencia()
{
    const TResultadoSql resultado = vConexao.FConsulta(cConsultaSequencia);
    // With no row, the sequence counts as 0.
    return resultado.Linhas() > 0 ? resultado.FInteiro(0, QStringLiteral("SequenciaAbast")) : 0;
}

bool TBancoDados::FGravaAbastecimento(const TAbastecimento& pAbastecimento)
{
    // The insert runs first, and its result is returned only after the Id has been advanced.
    const bool resultado = FInsereAbastecimento(pAbastecimento);
    // The Id is used up whether or not the row went in.
    if (pAbastecimento.Id() != 9999) {
        // Advances the stored Id by one. At the largest int it wraps to 1, where adding one would
        // overflow.
        PGravaId(pAbastecimento.Id() == std::numeric_limits<int>::max() ? 1 : pAbastecimento.Id() + 1);
        return resultado;
    }
    // Starting the Id again at 1 in a sequence that did not rise would
    // number the next fueling like one already stored.
    if (!FAlteraSequencia())
        throw ENumeracaoPendente(QStringLiteral("Ocorreu um erro ao tentar alterar a sequência do abastecimento."));
    // Reached only when the Id is 9999: the sequence has now been raised, so restarting the Id at
    // 1 gives a new pair. If raising fails, the throw above comes first and the stored Id is left
    // as it was.
    PGravaId(1);
    return resultado;
}

bool TBancoDados::FInsereAbastecimento(const TAbastecimento& pAbastecimento)
{
    const QDateTime& momento = pAbastecimento.DataHora();
    std::optional<qint64> anexo;
    const QString texto = QStringLiteral("Ocorreu um erro ao tentar gravar o abastecimento.");
    try {
        // Taken before the insert, because once the connection drops this attachment's id can no
        // longer be asked for.
        anexo = vConexao.FIdAnexo();
        vConexao.PExecuta(cInsereAbastecimento,
                          {{QStringLiteral("PData"), momento.date().toString(QStringLiteral("dd.MM.yyyy"))},
                           {QStringLiteral("PHora"), momento.time().toString(QStringLiteral("HH:mm:ss"))},
                           {QStringLiteral("PCodBico"), pAbastecimento.Codbico()},
                           {QStringLiteral("PCombustivel"), pAbastecimento.Combustivel()},
                           {QStringLiteral("PLitragem"), pAbastecimento.Litragem()},
                           {QStringLiteral("PValor"), pAbastecimento.Valor()},
                           {QStringLiteral("PCodProd"), pAbastecimento.Codprod()},
                           {QStringLiteral("PCodGrade"), pAbastecimento.Codgrade()},
                           {QStringLiteral("PCodFid"), pAbastecimento.Codfid()},
                           {QStringLiteral("PPrecoUnit"), pAbastecimento.Precounit()},
                           {QStringLiteral("PDesconto"), pAbastecimento.Desconto()},
                           {QStringLiteral("PEmitido"), pAbastecimento.Emitido()},
                           {QStringLiteral("PId"), pAbastecimento.Id()},
                           {QStringLiteral("PSequencia"), pAbastecimento.Sequencia()},
                           {QStringLiteral("PEncerranteFinal"), pAbastecimento.Encerrantefinal()}});
    } catch (const EErroBanco& erro) {
        // The entry carries the server's reason after the fixed text.
        const QString entrada = texto + cMotivo + erro.Mensagem();
        // A refusal is this fueling's own: always told, never repeated.
        if (erro.Recusa()) {
            try {
                TGenerico::PGeraLog(entrada);
            } catch (const EErro&) {
                // the fueling's own entry, written next, shows the log's failure
            }
            return false;
        }
        // What may pass is tried again every second: told once.
        try {
            // Only this failing path goes through TFalhasRepetidas. Success, below, is reported
            // under the fixed text alone, without the reason.
            TFalhasRepetidas::PFalhou(entrada);
        } catch (const EErro&) {
            // Not before the caller knows that the commit may still land: the
            // next entry shows the log's failure.
        }
        // With the connection lost nobody knows whether the commit got
        // through; a lock conflict or a full disk is known to leave no row.
        if (erro.ConexaoPerdida() && anexo)
            throw EGravacaoIncerta(erro, *anexo);
        throw;
    }
    TFalhasRepetidas::PFuncionou(texto);
    return true;
}

bool TBancoDados::FExisteAbastecimento(const TAbastecimento& pAbastecimento)
{
    const QDateTime& momento = pAbastecimento.DataHora();
    // Matches on every field that numbers and dates the fueling, with the volume and the final
    // reading compared as three-decimal numerics. Any count above zero counts as stored.
    return vConexao
               .FConsulta(QStringLiteral("select count(*) quantos from mvabast where mvabast.id = :PId and "
                                         "mvabast.sequencia = :PSequencia and mvabast.codbico = :PCodBico and "
                                         "mvabast.data = :PData and mvabast.hora = :PHora and mvabast.litragem = "
                                         "cast(:PLitragem as numeric(15,3)) and mvabast.encerrantefinal = "
                                         "cast(:PEncerranteFinal as numeric(18,3))"),
                          {{QStringLiteral("PId"), pAbastecimento.Id()},
                           {QStringLiteral("PSequencia"), pAbastecimento.Sequencia()},
                           {QStringLiteral("PCodBico"), pAbastecimento.Codbico()},
                           {QStringLiteral("PData"), momento.date().toString(QStringLiteral("dd.MM.yyyy"))},
                           {QStringLiteral("PHora"), momento.time().toString(QStringLiteral("HH:mm:ss"))},
                           {QStringLiteral("PLitragem"), pAbastecimento.Litragem()},
                           {QStringLiteral("PEncerranteFinal"), pAbastecimento.Encerrantefinal()}})
               .FInteiro(0, QStringLiteral("quantos")) > 0;
}

bool TBancoDados::FExistePar(int pId, int pSequencia)
{
    return vConexao
               .FConsulta(QStringLiteral("select count(*) quantos from mvabast where mvabast.id = :PId and "
                                         "mvabast.sequencia = :PSequencia"),
                          {{QStringLiteral("PId"), pId}, {QStringLiteral("PSequencia"), pSequencia}})
               .FInteiro(0, QStringLiteral("quantos")) > 0;
}

std::optional<int> TBancoDados::FMaiorId(int pSequencia)
{
    const TResultadoSql r = vConexao.FConsulta(
        QStringLiteral("select max(mvabast.id) id from mvabast where mvabast.sequencia = :PSequencia"),
        {{QStringLiteral("PSequencia"), pSequencia}});
    // max over no rows yields one null row, which shows here as an invalid value.
    if (r.Linhas() == 0 || !r.Valor(0, QStringLiteral("id")).isValid())
        return std::nullopt;
    return r.FInteiro(0, QStringLiteral("id"));
}

std::vector<TAbastecimento> TBancoDados::FAbastecimentosDesde(int pSequencia, int pId)
{
    // The bound Id is inclusive, so the row carrying pId itself is returned too.
    const TResultadoSql r = vConexao.FConsulta(
        QStringLiteral("select mvabast.codbico, mvabast.encerrantefinal, mvabast.litragem, mvabast.id, "
                       "mvabast.sequencia, mvabast.data, mvabast.hora from mvabast where mvabast.sequencia = "
                       ":PSequencia and mvabast.id >= :PId"),
        {{QStringLiteral("PSequencia"), pSequencia}, {QStringLiteral("PId"), pId}});
    std::vector<TAbastecimento> linhas;
    for (int i = 0; i < r.Linhas(); ++i) {
        TAbastecimento a;
        a.SetCodbico(r.FTexto(i, QStringLiteral("codbico")));
        // Volume and final reading are read as text and converted, so a null reading becomes 0.
        a.SetEncerrantefinal(r.FTexto(i, QStringLiteral("encerrantefinal")).toDouble());
        a.SetLitragem(r.FTexto(i, QStringLiteral("litragem")).toDouble());
        a.SetId(r.FInteiro(i, QStringLiteral("id")));
        a.SetSequencia(r.FInteiro(i, QStringLiteral("sequencia")));
        // Date and time are stored in separate columns and joined here into one timestamp.
        a.SetDataHora(QDateTime(r.Valor(i, QStringLiteral("data")).toDate(), r.Valor(i, QStringLiteral("hora")).toTime()));
        linhas.push_back(a);
    }
    return linhas;
}

void TBancoDados::PAguardaFimDoAnexo(qint64 pAnexo)
{
    // A look made while the lost attachment is still on the server could
    // miss a commit it makes a moment later: the fueling would be stored
    // again under the same numbering.
    if (FAnexoNoServidor(pAnexo))
        throw EErro(QStringLiteral("A conexão perdida durante a gravação de um abastecimento ainda está no servidor "
                                   "do banco de dados; os abastecimentos ficam pendentes até que ela termine."));
}

// Returns true while another attachment with this id is still listed in the server's monitoring
// table.
bool TBancoDados::FAnexoNoServidor(qint64 pAnexo)
{
    const TParametrosSql parametros{{QStringLiteral("PAnexo"), QString::number(pAnexo)}};
    const auto FPresente = [&] {
        // current_connection is excluded, so this connection's own attachment never counts, even
        // if it carries the same id.
        return vConexao
                   .FConsulta(QStringLiteral("select count(*) quantos from mon$attachments where mon$attachment_id = "
                                             "cast(:PAnexo as bigint) and mon$attachment_id <> current_connection"),
                              parametros)
                   .FInteiro(0, QStringLiteral("quantos")) > 0;
    };
    if (!FPresente())
        return false;
    // Ended from here: what it had not committed is rolled back. Left alone,
    // one behind a link that dropped without a word stays on the server
    // until its keepalive gives up, hours later.
    try {
        // In Firebird, deleting a row of mon$attachments ends that attachment.
        vConexao.PExecuta(QStringLiteral("delete from mon$attachments where mon$attachment_id = cast(:PAnexo as bigint)"),
                          parametros);
    } catch (const EErroBanco&) {
        // without the right to end it, the look waits until the server does
    }
    // A second look, because the delete may have been refused or the attachment may not yet be
    // gone.
    return FPresente();
}

bool TBancoDados::FAlteraSequencia()
{
    const TResultadoSql atual = vConexao.FConsulta(cConsultaSequencia);
    // An empty paraposto counts as 0, so the first raise writes 1.
    const int sequencia = atual.Linhas() > 0 ? atual.FInteiro(0, QStringLiteral("sequenciaabast")) : 0;
    try {
        vConexao.PExecuta(QStringLiteral("update paraposto set paraposto.sequenciaabast = :PSequenciaAbast"),
                          {{QStringLiteral("PSequenciaAbast"), sequencia + 1}});
    } catch (const EErroBanco& erro) {
        // Logged through TFalhasRepetidas, and false makes FGravaAbastecimento throw
        // ENumeracaoPendente without resetting the Id.
        TFalhasRepetidas::PFalhou(QStringLiteral("Ocorreu um erro ao tentar alterar a sequência do abastecimento.") +
                                  cMotivo + erro.Mensagem());
        return false;
    }
    return true;
}

void TBancoDados::PGravaId(int pId, std::unique_ptr<TGravacaoPreparada> pPreparada)
{
    // With a prepared recording, concluding it takes the place of writing the ini, and pId is not
    // written on that path.
    if (pPreparada)
        pPreparada->PConclui();
    else
        TArquivoIni(TParametros::FCaminhoArquivo()).PGravaInteiro(QStringLiteral("ABASTECIMENTO"), QStringLiteral("ID"), pId);
}

// --- station views ---------------------------------------------------------------

TResultadoSql TBancoDados::FAbastecimentosVazio()
{
    using T = TTipoColuna;
    // A result with the day query's columns and types but no rows.
    return TResultadoSql({QStringLiteral("DATA"), QStringLiteral("HORA"), QStringLiteral("TANQUE"), QStringLiteral("BOMBA"),
                          QStringLiteral("BICO"), QStringLiteral("LITRAGEM"), QStringLiteral("PRECO"),
                          QStringLiteral("VALOR"), QStringLiteral("SEQUENCIA"), QStringLiteral("ID")},
                         {T::Data, T::Hora, T::Texto, T::Texto, T::Texto, T::Flutuante, T::Flutuante, T::Flutuante,
                          T::Inteiro, T::Inteiro});
}

TResultadoSql TBancoDados::FAbastecimentosDoDia(TConexaoFirebird& pConexao)
{
    // Runs on the connection passed in rather than on vConexao. The date is today's at call time,
    // in the dd.MM.yyyy form the other date parameters use.
    return pConexao.FConsulta(cAbastecimentosDoDia,
                              {{QStringLiteral("PData"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))}});
}

TResultadoSql TBancoDados::FEncerrantesDepois(const QDate& pData, int pSequencia, int pId)
{
    // Rows come after the pair (pSequencia, pId), ordered first by sequence and then by Id within
    // the same sequence. From date 2 onward with pair (5, 10), a row at (5, 11) or (6, 1) is
    // returned and one at (5, 10) is not.
    return vConexao.FConsulta(
        QStringLiteral("select bombas.codconcentrador, mvabast.encerrantefinal, mvabast.litragem, mvabast.sequencia, "
                       "mvabast.id from mvabast join bombas on bombas.codbico = mvabast.codbico "
                       "where mvabast.data >= :PData and (mvabast.sequencia > :PSequencia or "
                       "(mvabast.sequencia = :PSequencia and mvabast.id > :PId)) "
                       "order by mvabast.data, mvabast.hora, mvabast.sequencia, mvabast.id"),
        {{QStringLiteral("PData"), pData.toString(QStringLiteral("dd.MM.yyyy"))},
         {QStringLiteral("PSequencia"), pSequencia},
         {QStringLiteral("PId"), pId}});
}

// --- nozzle registry ---------------------------------------------------------------

bool TBancoDados::FExisteBicoCadastrado(int pTanque, int pBomba, int pBico)
{
    // Only whether there is a row: the station's other columns of bombas,
    // whatever their types, are not read.
    return vConexao.FContaLinhas(
               QStringLiteral("select bombas.* from bombas where bombas.codconcentrador = :PCodConcentrador"),
               {{QStringLiteral("PCodConcentrador"), FCodigoConcentrador(pTanque, pBomba, pBico)}}) > 0;
}

std::unique_ptr<TAbastecimento> TBancoDados::FRetornaDadosProduto(int pTanque, int pBomba, int pBico)
{
    // FDadosProduto reads the sequence too, which costs one more query.
    return FDadosProduto(vConexao.FConsulta(
        cDadosProduto, {{QStringLiteral("PCodConcentrador"), FCodigoConcentrador(pTanque, pBomba, pBico)}}));
}

std::unique_ptr<TAbastecimento> TBancoDados::FRetornaDadosBicoCadastrado(int pTanque, int pBomba, int pBico)
{
    // The inner join with tanques drops a nozzle whose tank has no row, so an empty result does
    // not prove the nozzle is unregistered.
    const TResultadoSql dados = vConexao.FConsulta(
        cDadosProduto, {{QStringLiteral("PCodConcentrador"), FCodigoConcentrador(pTanque, pBomba, pBico)}});
    // A row of the product query is a row of bombas with this code: the
    // registry look-up would only say so again.
    if (dados.Linhas() == 0 && !FExisteBicoCadastrado(pTanque, pBomba, pBico))
        return nullptr;
    // When the nozzle exists but has no tank, the fueling comes back with empty product fields and
    // no sequence.
    return FDadosProduto(dados, false);
}

std::unique_ptr<TAbastecimento> TBancoDados::FDadosProduto(const TResultadoSql& pDados, bool pComSequencia)
{
    auto abastecimento = std::make_unique<TAbastecimento>();
    // Only the first row is read; with none, the text fields are left empty.
    if (pDados.Linhas() > 0) {
        abastecimento->SetCombustivel(pDados.FTexto(0, QStringLiteral("descricao")));
        abastecimento->SetCodgrade(pDados.FTexto(0, QStringLiteral("codgrade")));
        abastecimento->SetCodbico(pDados.FTexto(0, QStringLiteral("codbico")));
        abastecimento->SetCodEmpresa(pDados.FTexto(0, QStringLiteral("codempresa")));
        abastecimento->SetCodprod(pDados.FTexto(0, QStringLiteral("codprod")));
    }
    if (pComSequencia)
        abastecimento->SetSequencia(FRetornaSequencia());
    // Every fueling built here starts as not emitted.
    abastecimento->SetEmitido(QStringLiteral("N"));
    return abastecimento;
}

namespace {

QString FSqlStatusBico(bool pBloq)
{
    // Blocking matches on the first four characters, tank and pump, so every nozzle of that pump
    // changes. Tank 1 and pump 2 match all codes starting "0102".
    const QString filtro = pBloq ? QStringLiteral("where substring(bombas.codconcentrador from 1 for 4) = :PCodConcentrador ")
                                 : QStringLiteral("where bombas.codconcentrador = :PCodConcentrador ");
    return QStringLiteral("update bombas set bombas.statusbico = :pstatusbico ") + filtro;
}

TParametrosSql FParametrosStatusBico(bool pBloq, const QString& pStatus, int pTanque, int pBomba, int pBico)
{
    // For a whole pump the nozzle number is left out, giving the four-digit prefix the filter
    // above compares.
    const QString codigo = pBloq ? TGenerico::FCompletaZero(pTanque, 2) + TGenerico::FCompletaZero(pBomba, 2)
                                 : TBancoDados::FCodigoConcentrador(pTanque, pBomba, pBico);
    return {{QStringLiteral("pstatusbico"), pStatus}, {QStringLiteral("PCodConcentrador"), codigo}};
}

} // namespace

bool TBancoDados::FGravaStatusBico(bool pBloq, const QString& pStatus, int pTanque, int pBomba, int pBico)
{
    try {
        // Database errors are logged and turned into false; other exceptions pass through.
        vConexao.PExecuta(FSqlStatusBico(pBloq), FParametrosStatusBico(pBloq, pStatus, pTanque, pBomba, pBico));
    } catch (const EErroBanco& erro) {
        TGenerico::PGeraLog(FTextoFalhaStatus() + cMotivo + erro.Mensagem());
        return false;
    }
    return true;
}

void TBancoDados::PAlteraStatusBico(bool pBloq, const QString& pStatus, int pTanque, int pBomba, int pBico)
{
    // Same statement and parameters as FGravaStatusBico, through PExecutaSemEspera, and nothing is
    // caught here.
    vConexao.PExecutaSemEspera(FSqlStatusBico(pBloq), FParametrosStatusBico(pBloq, pStatus, pTanque, pBomba, pBico));
}

std::unique_ptr<TListaBicos> TBancoDados::FRetornaDadosBico()
{
    // Goes through FConsultaAguardando, so a call from the main thread keeps the window repainting
    // while the list loads.
    const TResultadoSql dados = FConsultaAguardando(cListaBicos);
    auto lista = std::make_unique<TListaBicos>();
    for (int i = 0; i < dados.Linhas(); ++i) {
        std::unique_ptr<TBico> bico = FBicoDaLinha(dados, i);
        // The status is set here from its own column; FBicoDaLinha does not read it.
        bico->SetStatus(dados.FTexto(i, QStringLiteral("statusbico")));
        lista->PAdiciona(std::move(bico));
    }
    return lista;
}

std::map<QString, double> TBancoDados::FPrecosCadastrados()
{
    // Plain FConsulta: on the main thread this blocks until the query ends.
    const TResultadoSql dados = vConexao.FConsulta(cListaBicos);
    std::map<QString, double> precos;
    for (int i = 0; i < dados.Linhas(); ++i) {
        // A null price is no price: it must not read as a pump charging
        // more than zero.
        if (!dados.Valor(i, QStringLiteral("preco")).isValid())
            continue;
        // The key is the six-character concentrator code rebuilt from its pairs, such as "010203".
        // A repeated code keeps the later row's price.
        precos[dados.FTexto(i, QStringLiteral("slave")) + dados.FTexto(i, QStringLiteral("bomba")) +
               dados.FTexto(i, QStringLiteral("bico"))] = dados.FDouble(i, QStringLiteral("preco"));
    }
    return precos;
}

namespace {

// A part of the concentrator code as a number. A null code is an empty one:
// read as 0 it would name nozzle 0-0-0, and a price would go there.
int FParteCodigo(const TResultadoSql& pDados, int pLinha, const QString& pColuna)
{
    // Throws EErro instead of letting a null part read as 0.
    if (!pDados.Valor(pLinha, pColuna).isValid())
        throw EErro(QStringLiteral("'' não é um valor inteiro válido."));
    return pDados.FInteiro(pLinha, pColuna);
}

} // namespace

std::unique_ptr<TBico> TBancoDados::FBicoDaLinha(const TResultadoSql& pDados, int pLinha)
{
    auto bico = std::make_unique<TBico>();
    // The Slave part of the code becomes the nozzle's tank number.
    bico->SetTanque(FParteCodigo(pDados, pLinha, QStringLiteral("Slave")));
    bico->SetBomba(FParteCodigo(pDados, pLinha, QStringLiteral("bomba")));
    bico->SetBico(FParteCodigo(pDados, pLinha, QStringLiteral("Bico")));
    bico->SetDescricao(pDados.FTexto(pLinha, QStringLiteral("descricao")));
    // Unlike FPrecosCadastrados, a null price is not skipped here; it goes to FDouble as it is.
    bico->SetPreco(pDados.FDouble(pLinha, QStringLiteral("preco")));
    return bico;
}
