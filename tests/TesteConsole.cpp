/*
 * Drives the connector's main window end to end against a test station database and a test
 * component server: it injects pump events, then checks the database rows, the server's list of
 * calls and the day's log. The Console fixture seeds one tank and two nozzles, and writes the
 * concentrator settings file before each window is built, because the window reads it while
 * starting. Captures, log writes and grid refreshes finish asynchronously, so most tests open the
 * window with PAbre, push events through vServidor and wait with FEspera. Modal dialogs run their
 * own event loops, so they are answered from PAoAbrirModal, TOperador or timers. Parameterised
 * fixtures compare grouped capture with one-at-a-time capture, replay journal and wrap recoveries,
 * and audit totaliser gaps, while plain TEST cases check the journal, off-line dates, price-change
 * confirmation and thousandths parsing on their own.
 */
#include "ApoioBanco.h"
#include "ApoioConcentrador.h"
#include "ApoioQuedas.h"
#include "ApoioTela.h"
#include "UConfiguracaoRegional.h"
#include "UAuditoriaEncerrantes.h"
#include "UConferenciaTrocaPreco.h"
#include "UConsultaEstado.h"
#include "UDiarioAbastecimentos.h"
#include "UEstadoConector.h"
#include "UEncerrantes.h"
#include "UGenerico.h"
#include "UMensagem.h"
#include "UParametros.h"
#include "URegistroDisco.h"
#include "UTarnex.h"
#include "UStatusBico.h"
#include "UConfigConcentrador.h"
#include "UAuxiliarJanelas.h"
#include "UErro.h"
#include "UAtualizadorGrade.h"
#include <QScopeGuard>
#include "UExecutorBanco.h"
#include <QButtonGroup>
#include <QAbstractButton>
#include <QLineEdit>
#include <QCheckBox>
#include <QTableWidget>
#include "UCapturaAbastecimento.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


// The real window on the offscreen platform, a real embedded station
// database and the real component server, events injected as fcmsim does.
class Console : public ::testing::Test {
protected:
    // Runs before the window exists, so the window starts from this station: sequence 7, one tank,
    // and two nozzles on pump 02 of slave 01. An event for slave 1, pump 2, nozzle 3 resolves
    // through concentrator code 010203 to nozzle code 05-02, and nozzle 1 resolves through 010201
    // to 05-01.
    void SetUp() override
    {
        // Fixes the decimal, date and time separators to comma, slash and colon, so expected texts
        // such as "12,345" and "05/12/15" hold on any machine; TearDown puts back the system's own
        // separators.
        TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
        // The 7 stored here is the value every fueling of these tests shows in its Sequencia
        // column and in the sequencia field of mvabast.
        vPosto.PExecuta(QStringLiteral("insert into paraposto (sequenciaabast) values (7)"));
        vPosto.PCadastraTanque(QStringLiteral("01-02"), QStringLiteral("000002"));
        vPosto.PCadastraBico(QStringLiteral("010203"), QStringLiteral("05-02"), QStringLiteral("01-02"));
        vPosto.PCadastraBico(QStringLiteral("010201"), QStringLiteral("05-01"), QStringLiteral("01-02"));
    }
    // Destroys the window before the separators are restored, so each test ends with no window
    // alive and the next one builds its own from its own settings file.
    void TearDown() override
    {
        vJanela.reset();
        TConfiguracaoRegional::PCarregaDoSistema();
    }

    // The settings file is written before the window is constructed because the window connects
    // the concentrators it lists while starting. The first test reads the server's calls right
    // after this returns, so those start-up calls happen during construction and show(). The
    // default lists only FCM1 with four pumps.
    void PAbre(const char* pIni = "[FCM1]\r\nNUMBOMBAS=4\r\n")
    {
        vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"), QByteArray(pIni));
        vJanela = std::make_unique<TFrmTarnex>();
        vJanela->show();
    }

    // The log's entries, oldest first: stamps replaced by T, and the line
    // ends of earlier entries (rewritten as CR LF by every later entry)
    // brought back to the single CR they were written with.
    QStringList FEntradas() const
    {
        QString texto = QString::fromLatin1(vPosto.FLog());
        texto.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        // Each entry starts with a stamp line. Turning that line into a newline makes the split
        // below give one string per entry, and SkipEmptyParts drops the empty piece in front of
        // the first stamp.
        static const QRegularExpression carimbo(QStringLiteral("Data / Hora: \\d\\d/\\d\\d/\\d{4} / \\d\\d:\\d\\d:\\d\\d\\r"));
        texto.replace(carimbo, QStringLiteral("\n"));
        QStringList entradas = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& e : entradas)
            e = e.mid(51).chopped(std::min<qsizetype>(e.size(), 52)); // the text between the separators
        return entradas;
    }
    // A test records FEntradas().size() before acting and compares only what its own action
    // logged. Entries are joined with '|', while their inner line breaks stay as CR.
    QString FLogDesde(qsizetype pInicio) const { return FEntradas().mid(pInicio).join(QLatin1Char('|')); }

    QString FLinhas(const QString& pSql) { return vPosto.FLinhas(pSql); }

    // Counts every row of mvabast, whatever its date, so it also counts rows that the grid, which
    // shows only today, leaves out.
    int FAbastecimentos() { return vPosto.FConsulta(QStringLiteral("select count(*) n from mvabast")).FInteiro(0, QStringLiteral("n")); }


    // Lets the events already sent reach the window.
    void PAssenta() { QTest::qWait(300); }

    // Searches the window's descendants by object name and gives nullptr when no such button
    // exists.
    QPushButton* FBotao(const char* pNome) const { return vJanela->findChild<QPushButton*>(QString::fromLatin1(pNome)); }

    // Members are destroyed in reverse order, so vJanela, declared last, goes before the server
    // and the station it talks to; TearDown resets it even earlier.
    TPostoTeste vPosto;
    TServidorTeste vServidor;
    std::unique_ptr<TFrmTarnex> vJanela;
};

// The file lists only FCM3, yet FCM1 is connected too, after FCM3. The status of every configured
// pump is asked only once all devices are connected: one pump for FCM1 and the three pumps FCM3's
// NUMBOMBAS gives.
TEST_F(Console, StartUpConnectsTheConfiguredConcentratorsThenAlwaysTheFirst)
{
    PAbre("[FCM3]\r\nNUMBOMBAS=3\r\nMODOOPERACAO=2\r\nMENSAGEMABAST=1\r\n");
    EXPECT_EQ(vJanela->windowTitle(), QStringLiteral("Zelvio for Windows Connect Tarnex v15.11a"));
    EXPECT_EQ(vJanela->size(), QSize(844, 572));
    EXPECT_EQ(vServidor.FChamadas(), (QStringList{QStringLiteral("FcmOpen(3) = 1"), QStringLiteral("FcmSetNumSlaves(3) = 1"),
                                                  QStringLiteral("FcmConfigConcentradorFcm(3, 3, 12, 2) = 1"),
                                                  QStringLiteral("FcmOpen(1) = 1"), QStringLiteral("FcmSetNumSlaves(1) = 1"),
                                                  QStringLiteral("FcmConfigConcentradorFcm(1, 1, 10, 1) = 1"),
                                                  // then, once connected, the state of every configured pump
                                                  QStringLiteral("FcmObtemStatusBomba(1, 1) = 1"),
                                                  QStringLiteral("FcmObtemStatusBomba(3, 1) = 1"),
                                                  QStringLiteral("FcmObtemStatusBomba(3, 2) = 1"),
                                                  QStringLiteral("FcmObtemStatusBomba(3, 3) = 1")}));
    // An opened device's button is disabled; FCM2, which was not opened, keeps its button enabled.
    EXPECT_FALSE(FBotao("btnFcmOpen")->isEnabled());
    EXPECT_TRUE(FBotao("btnFcmOpen2")->isEnabled());
    EXPECT_FALSE(FBotao("btnFcmOpen3")->isEnabled());
    // Each connection attempt logs a "Device=" line followed by its result, in the same order as
    // the calls above.
    EXPECT_EQ(FEntradas(), (QStringList{QStringLiteral("Device= 3"), QStringLiteral("FcmOpen - OK"),
                                        QStringLiteral("Device= 1"), QStringLiteral("FcmOpen - OK")}));
    const QTableView* grade = vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento"));
    // The fuelings grid is set up with 10 columns whether or not it has rows.
    EXPECT_EQ(grade->model()->columnCount(), 10);
}

// The message of the next modal dialog, which is then closed with OK.
QString FRespondeOk(std::function<void()> pAcao)
{
    QString texto;
    // The handler must be registered before pAcao runs: the dialog's own loop runs inside pAcao,
    // and the handler fills texto from there. The result is "title|message", or empty when no
    // dialog opened.
    PAoAbrirModal([&](QWidget* d) {
        texto = d->windowTitle() + QLatin1Char('|') + d->findChild<QLabel*>(QStringLiteral("LbMensagem"))->text();
        d->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
    });
    pAcao();
    return texto;
}

TEST_F(Console, ConnectionSequenceStopsAtTheFirstRefusedCode)
{
    // Only one FcmOpen is refused here. The file lists FCM2, which is tried first and fails, while
    // FCM1, tried next, opens normally.
    vServidor.FControle(QStringLiteral("falha"), {QStringLiteral("FcmOpen"), -12});
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[FCM2]\r\nNUMBOMBAS=256\r\n");
    EXPECT_EQ(FEntradas().mid(0, 2), (QStringList{QStringLiteral("Device= 2"), QStringLiteral("Erro - FcmOpen")}));
    // A refusal at FcmOpen leaves the device's flag clear. A refusal at a later step, below,
    // leaves it set.
    EXPECT_FALSE(vJanela->FlagOpen(2));
    EXPECT_TRUE(vJanela->FlagOpen(1));

    // 256 pumps count as configured and travel as 0, which the slave refuses.
    qsizetype inicio = FEntradas().size();
    // This second try gets past FcmOpen and FcmSetNumSlaves, but the 256 pumps go out as 0 and the
    // configuration call returns -2. The sequence stops there, with FlagOpen(2) already set and
    // the button still enabled.
    vJanela->btnFcmOpen2Click();
    EXPECT_EQ(FEntradas().mid(inicio), (QStringList{QStringLiteral("Device= 2"), QStringLiteral("Erro - FcmConfiguraSlave")}));
    EXPECT_TRUE(vServidor.FChamadas().endsWith(QStringLiteral("FcmConfigConcentradorFcm(2, 0, 10, 1) = -2")));
    EXPECT_TRUE(vJanela->FlagOpen(2));
    EXPECT_TRUE(FBotao("btnFcmOpen2")->isEnabled());
    const qsizetype chamadas = vServidor.FChamadas().size();
    inicio = FEntradas().size();
    // With the flag set, pressing again only logs that FcmOpen was already done and calls nothing,
    // even though the configuration never succeeded.
    vJanela->btnFcmOpen2Click();
    EXPECT_EQ(FEntradas().mid(inicio), (QStringList{QStringLiteral("Device= 2"), QStringLiteral("Erro - FcmOpen 2 Já Efetuado!")}));
    EXPECT_EQ(vServidor.FChamadas().size(), chamadas) << "an opened concentrator calls nothing again";

    inicio = FEntradas().size();
    // FCM4 has no section in the file, so its button only shows a hint. It neither calls the
    // server nor writes to the log.
    EXPECT_EQ(FRespondeOk([&] { FBotao("btnFcmOpen4")->click(); }),
              QStringLiteral("Informação|Clique no botão \"Concentrador - F2\" para configurar o número de bombas para o FCM4."));
    EXPECT_EQ(vServidor.FChamadas().size(), chamadas);
    EXPECT_EQ(FEntradas().size(), inicio);

    // Disconnecting closes the component, re-enables all four buttons and clears every device's
    // flag.
    EXPECT_EQ(FRespondeOk([&] { FBotao("btnDesconectar")->click(); }), QStringLiteral("Informação|Concentrador desconectado."));
    EXPECT_TRUE(vServidor.FChamadas().last().startsWith(QStringLiteral("FcmClose()")));
    for (const char* nome : {"btnFcmOpen", "btnFcmOpen2", "btnFcmOpen3", "btnFcmOpen4"})
        EXPECT_TRUE(FBotao(nome)->isEnabled()) << nome;
    EXPECT_FALSE(vJanela->FlagOpen(1) || vJanela->FlagOpen(2));

    // A refusal at FcmSetNumSlaves also leaves FlagOpen(1) set and the button enabled, so the flag
    // is set as soon as FcmOpen succeeds.
    vServidor.FControle(QStringLiteral("falha"), {QStringLiteral("FcmSetNumSlaves"), -1});
    inicio = FEntradas().size();
    FBotao("btnFcmOpen")->click();
    EXPECT_EQ(FEntradas().mid(inicio), (QStringList{QStringLiteral("Device= 1"), QStringLiteral("Erro - FcmSetNumSlaves")}));
    EXPECT_TRUE(vJanela->FlagOpen(1));
    EXPECT_TRUE(FBotao("btnFcmOpen")->isEnabled());
}

TEST_F(Console, FuelingEventsBecomeRowsGridLinesAndLogEntries)
{
    PAbre();
    const qsizetype inicio = FEntradas().size();
    // Event 5 for slave 1, pump 2, nozzle 3 becomes a row for 05-02. The 12345 is stored as 12.345
    // litres, the 5799 as 5.799 per litre and the 1234567 as an end totaliser of 12345.67. The
    // value is 12.345 × 5.799 = 71.5887, stored as 71.59. The row takes Id 1 and sequence 7 and is
    // marked not emitted.
    vServidor.PEvento({5, 1, 2, 3, 12345, 1234567, 5799, 3, 2, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }));
    // The entry follows the row, on the database's thread.
    ASSERT_TRUE(FEspera([&] { return FEntradas().size() > inicio; }));
    EXPECT_EQ(FLinhas(QStringLiteral("select codbico, litragem, precounit, valor, encerrantefinal, id, sequencia, emitido from mvabast")),
              QStringLiteral("05-02|12.345|5.799|71.59|12345.67|1|7|N"));
    // Event 5 carries no date, so the entry shows today's date.
    const QDate hoje = QDate::currentDate();
    const QString entrada = FLogDesde(inicio);
    EXPECT_TRUE(entrada.startsWith(QStringLiteral("Sl: 01\rBo: 02\rBi: 03\rCodBico: 05-02\rLitragem: 12,345\r"
                                                  "Preço Unitário: 5,799\rValor: 71,59\rData: %1\rHora: ")
                                       .arg(hoje.toString(QStringLiteral("dd/MM/yyyy")))))
        << entrada.toStdString();
    EXPECT_TRUE(entrada.endsWith(QStringLiteral("\rId: 1\rSequencia: 7"))) << entrada.toStdString();

    // Off-line, with the concentrator's date and time; one at midnight too.
    vServidor.PEvento({8, 1, 2, 1, 1000, 150000, 4999, 2, 2, 3, 905, 51215});
    vServidor.PEvento({11, 1, 2, 3, 500, 1000, 1500, 5799, 3, 2, 2, 3, 0, 10126});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 3; }));
    EXPECT_EQ(FLinhas(QStringLiteral("select data, hora, codbico, litragem, valor, encerrantefinal, id from mvabast where id > 1 order by id")),
              QStringLiteral("05.12.2015|00:09:05|05-01|10|49.99|1500|2\n01.01.2026|00:00:00|05-02|0.5|2.9|15|3"));
    // The log prints an off-line date with a two-digit year, unlike the four-digit year of a live
    // fueling's entry.
    EXPECT_TRUE(FEspera([&] { return FLogDesde(inicio).contains(QStringLiteral("Data: 05/12/15 Hora: 00:09:05\rId: 2")); }));

    // The grid is refreshed off the main thread, once the fueling is stored.
    const QTableView* grade = vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento"));
    // Only the first row is dated today, so the grid holds one row. Column 5 shows its litres with
    // the comma separator.
    ASSERT_TRUE(FEspera([&] { return grade->model()->rowCount() == 1; })) << "only today's fuelings are shown";
    EXPECT_EQ(grade->model()->index(0, 5).data().toString(), QStringLiteral("12,345"));
}

TEST_F(Console, EventsThatAreNoFuelingLeaveNothingButInvalidDatesAreLogged)
{
    PAbre();
    const qsizetype inicio = FEntradas().size();
    vServidor.PEvento({5, 9, 9, 9, 1000, 1000, 1000, 3, 3, 3});                  // nozzle not registered
    vServidor.PEvento({11, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});              // the pump window's zero call
    vServidor.PEvento({8, 1, 2, 3, 1000, 1000, 1000, 3, 3, 3, 120000, 311315});  // month 13
    vServidor.PEvento({8, 1, 2, 3, 1000, 1000, 1000, 3, 3, 3, 240000, 10126});   // hour 24
    vServidor.PEvento({5, 1, 2, 3, 1000, 1000, 1000, 3, 3, 3});                  // a real one, to know all arrived
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }));
    // Once the only storable event is in, PAssenta gives any row wrongly made from the earlier
    // four time to appear before the count is checked again.
    PAssenta();
    EXPECT_EQ(FAbastecimentos(), 1);
    const QString log = FLogDesde(inicio);
    // Both invalid dates are logged with the refusal text. The entry for month 13 also shows the
    // raw date and time arguments.
    EXPECT_EQ(log.count(QStringLiteral("Abastecimento com data ou hora inválida, não gravado no banco de dados.")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("dia_mes_ano: 311315\rhora_min_seg: 120000")));
    // The unregistered nozzle and the zero call leave no "Sl:" entry at all. The two invalid-date
    // entries and the stored fueling account for the three.
    EXPECT_EQ(log.count(QStringLiteral("Sl: ")), 3) << "two raw entries and the stored fueling";
}

TEST_F(Console, StateLettersAndAutomaticAuthorisation)
{
    PAbre("[ABASTECIMENTO]\r\nAUTORIZAAUTO=1\r\n[FCM1]\r\nNUMBOMBAS=4\r\n");
    // Reads each nozzle's status letter by concentrator code, so 010201 is always first and 010203
    // second.
    const auto FStatus = [&] { return FLinhas(QStringLiteral("select codconcentrador, statusbico from bombas order by 1")); };
    // State 5 on nozzle 3 gives A for 010203.
    vServidor.PEvento({1, 1, 2, 3, 5});
    ASSERT_TRUE(FEspera([&] { return FStatus() == QStringLiteral("010201|L\n010203|A"); }));
    // State 7 comes for nozzle 9, which is not registered, yet both registered nozzles of that
    // pump turn to B.
    vServidor.PEvento({1, 1, 2, 9, 7});
    ASSERT_TRUE(FEspera([&] { return FStatus() == QStringLiteral("010201|B\n010203|B"); })) << "7 locks the whole pump";
    // State 41 on nozzle 1 gives L for 010201 only; nozzle 3 stays B.
    vServidor.PEvento({1, 1, 2, 1, 41});
    ASSERT_TRUE(FEspera([&] { return FStatus() == QStringLiteral("010201|L\n010203|B"); }));
    // State 3 gives E. With AUTORIZAAUTO=1 in the file, the window also sends the authorisation
    // for that slave, pump and nozzle, as the next check shows.
    vServidor.PEvento({1, 1, 2, 3, 3});
    ASSERT_TRUE(FEspera([&] { return FStatus() == QStringLiteral("010201|L\n010203|E"); }));
    EXPECT_TRUE(vServidor.FChamadas().contains(QStringLiteral("FcmAutorizaAbastecimento(1, 2, 3) = 1")));
    // States the window does not map, such as 0, 14, 40 and 255, all give F.
    for (const int estado : {0, 14, 40, 255})
        EXPECT_EQ(TFrmTarnex::FLetraEstado(estado), QStringLiteral("F")) << estado;
}

TEST_F(Console, NewerStateArrivingWhileARefusalIsShownIsNotOverwritten)
{
    PAbre("[ABASTECIMENTO]\r\nAUTORIZAAUTO=1\r\n[FCM1]\r\nNUMBOMBAS=4\r\n");
    // The authorisation that follows a lifted nozzle is answered with -7, which the window shows
    // as the "slave does not exist or is not answering" warning.
    vServidor.FControle(QStringLiteral("falha"), {QStringLiteral("FcmAutorizaAbastecimento"), -7});
    QString aviso;
    QString statusComAvisoAberto;
    // The handler runs inside the warning's own loop. A newer state 5 arrives there and is stored
    // as A while the warning still waits. After OK the status must still be A, so closing the
    // refusal must not write an older letter over the newer one.
    PAoAbrirModal([&](QWidget* d) {
        aviso = d->findChild<QLabel*>(QStringLiteral("LbMensagem"))->text();
        // While the warning waits for the operator the nozzle moves on.
        vServidor.PEvento({1, 1, 2, 3, 5});
        // This wait's result is not asserted; statusComAvisoAberto records what the row held at
        // that moment, and the checks below judge it.
        FEspera([&] { return FLinhas(QStringLiteral("select statusbico from bombas where codconcentrador = '010203'")) == QStringLiteral("A"); });
        statusComAvisoAberto = FLinhas(QStringLiteral("select statusbico from bombas where codconcentrador = '010203'"));
        d->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
    });
    vServidor.PEvento({1, 1, 2, 3, 3});
    ASSERT_TRUE(FEspera([&] { return !aviso.isEmpty(); }));
    PAssenta();
    EXPECT_EQ(aviso, QStringLiteral("O Fcm Slave em questão não existe ou não está respondendo no momento."));
    EXPECT_EQ(statusComAvisoAberto, QStringLiteral("A"));
    EXPECT_EQ(FLinhas(QStringLiteral("select statusbico from bombas where codconcentrador = '010203'")), QStringLiteral("A"));
}

TEST_F(Console, ReportsGoToTheLogOrToMessagesAndNoneHoldsUpTheOthers)
{
    PAbre();
    const qsizetype inicio = FEntradas().size();
    // Events 3, 2 and 4 report volume, totaliser and price per litre for one nozzle and write only
    // to the log. Event 6 with 9001 logs a version text, while 900 adds nothing, so the log ends
    // at exactly four new entries.
    vServidor.PEvento({3, 1, 2, 3, 12345, 3});
    vServidor.PEvento({2, 1, 2, 3, 500, 2});
    vServidor.PEvento({4, 1, 2, 3, 5799, 7});
    vServidor.PEvento({6, 1, 9001});
    vServidor.PEvento({6, 1, 900});
    ASSERT_TRUE(FEspera([&] { return FEntradas().size() - inicio == 4; }));
    const QString log = FLogDesde(inicio);
    EXPECT_EQ(log, QStringLiteral("sl=1 bo=2 bi=3 Volume =12,345|sl=1 bo=2 bi=3 Totalizador=5|"
                                  "sl=1 bo=2 bi=3 PrecoPorLitro=0|Bomba Wayne Duplex  - Minnow V 9001"));

    // Two messages on top of each other and a fueling behind them: the
    // operator answers nothing until both are shown and the fueling stored.
    QStringList vistas;
    // Once set, fechando stays set. The timer then presses OK on every modal that is still open,
    // one per tick, until none is left.
    bool fechando = false;
    QTimer operador;
    // Every 50 ms the timer records the message of any visible window with an LbMensagem label. A
    // text is recorded only once, however long its window stays up.
    QObject::connect(&operador, &QTimer::timeout, [&] {
        for (QWidget* janela : QApplication::topLevelWidgets()) {
            const auto* rotulo = janela->findChild<QLabel*>(QStringLiteral("LbMensagem"));
            if (janela->isVisible() && rotulo && !vistas.contains(rotulo->text()))
                vistas.append(rotulo->text());
        }
        // Nothing is answered until both messages were seen and the fueling behind them is stored.
        // This shows that an open message neither hides another nor holds up a capture.
        fechando = fechando || (vistas.size() == 2 && FAbastecimentos() == 1);
        QWidget* modal = QApplication::activeModalWidget();
        if (!fechando || !modal)
            return;
        // Closed from a queued call: the dialog's own loop must not be inside
        // this timer's handler when it ends.
        QMetaObject::invokeMethod(modal->findChild<QPushButton*>(QStringLiteral("BtnOk")), &QPushButton::click,
                                  Qt::QueuedConnection);
    });
    operador.start(50);
    // Event 9 and event 10 each open a message: "informed event 05" and a special return listing
    // code 7 and the returns -1, 2 and 3.
    vServidor.PEvento({9, 1, 2, 3, 5});
    vServidor.PEvento({10, 1, 2, 3, 7, -1, 2, 3});
    vServidor.PEvento({5, 1, 2, 3, 1000, 1000, 1000, 3, 3, 3});
    // The limit is raised to 15 s because two dialogs and a capture must all finish. The seen
    // texts are printed when it fails.
    ASSERT_TRUE(FEspera([&] { return fechando && !QApplication::activeModalWidget(); }, 15000)) << vistas.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(vistas.size(), 2);
    EXPECT_TRUE(vistas.contains(QStringLiteral("sl=1 bo=2 bi=3 - INFORMOU EVENTO \nEVENTO: 05")));
    EXPECT_TRUE(vistas.contains(QStringLiteral("sl=1 bo=2 bi=3 - RETORNO ESPECIAL \nCÓDIGO    : 7\nRetorno   : -1\nRetorno 2 : 2\nRetorno 3 : 3")));
}

TEST_F(Console, VersionAndComponentErrorTexts)
{
    // Versions are padded to four digits, so 7 gives 0007 and 123 gives 0123. 12345 does not fit
    // and gives an empty text.
    const struct {
        int versao;
        const char* texto;
    } casos[] = {{7, "Versao FcmMaster V 0007"}, {123, "Versao FcmMaster V 0123"}, {2048, "Versao FcmMaster V 2048"},
                 {12345, ""}};
    for (const auto& caso : casos)
        EXPECT_EQ(TFrmTarnex::FTextoVersao(caso.versao), QString::fromLatin1(caso.texto));
    PAbre();
    // Shift+F7 asks the component for its version, and the server answers 2015, which is shown in
    // an information box.
    EXPECT_EQ(FRespondeOk([&] { QTest::keyClick(vJanela.get(), Qt::Key_F7, Qt::ShiftModifier); }),
              QStringLiteral("Informação|Versao FcmMaster V 2015"));
    // The component's error callback with parameter 21 shows an alert naming the error and its
    // parameter.
    EXPECT_EQ(FRespondeOk([&] { vJanela->FcmMasterErroDLL(nullptr, 21); }),
              QStringLiteral("Alerta|ERRO_PRT - Parâmetro:21  DLL"));
}

TEST_F(Console, CloseAsksAndOnlyYesCloses)
{
    PAbre();
    // Esc on the closing question counts as a no, so the window stays visible.
    PAoAbrirModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QTest::keyClick(vJanela.get(), Qt::Key_Escape);
    EXPECT_TRUE(vJanela->isVisible());
    // Only the Sim button lets the close go through.
    PAoAbrirModal([](QWidget* d) { d->findChild<QPushButton*>(QStringLiteral("BtnSim"))->click(); });
    vJanela->close();
    EXPECT_FALSE(vJanela->isVisible());
}

// The usual morning after a power cut: the connector's computer is up before
// the database's. The forecourt runs all the same: the concentrators are
// connected, a lifted nozzle is authorised, a fueling is journaled and
// acknowledged; the operator is told once; each reason the client gives is
// logged once however often the attach is tried; and the settings mended
// while the program runs are taken at the next try, with everything kept
// stored then and the grid filled.
TEST_F(Console, AStartWithoutTheDatabaseRunsTheForecourtAndStoresWhatItKeptOnceTheDatabaseAnswers)
{
    // The real connection settings are kept so they can be written back later, which is what lets
    // the database "answer" partway through the test.
    const QByteArray conexao = vPosto.Diretorio().FLe(QStringLiteral("ZelvioECF.ini"));
    vPosto.Diretorio().PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe.fdb\r\n");
    TOperador operador;
    operador.PRespondeSempreOk();
    // MODOOPERACAO=1 turns the third configuration argument into 11, as the next check shows. The
    // concentrators are connected although the database path leads nowhere.
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\nMODOOPERACAO=1\r\n[ABASTECIMENTO]\r\nAUTORIZAAUTO=1\r\n");
    EXPECT_TRUE(vServidor.FChamadas().contains(QStringLiteral("FcmConfigConcentradorFcm(1, 4, 11, 1) = 1")))
        << vServidor.FChamadas().join(QLatin1Char('\n')).toStdString();
    // A lifted nozzle, state 3, is authorised from memory, without a status write reaching the
    // database first.
    vServidor.PEvento({1, 1, 2, 3, 3}); // nozzle lifted: E
    ASSERT_TRUE(FEspera([&] {
        return vServidor.FChamadas().contains(QStringLiteral("FcmAutorizaAbastecimento(1, 2, 3) = 1"));
    })) << "authorised without the database";
    vServidor.PEvento({5, 1, 2, 3, 1500, 1000, 5799, 3, 3, 3});
    // The first fueling that cannot be stored brings one alert: the fueling is being kept and will
    // be written once the database answers.
    ASSERT_TRUE(FEspera([&] { return operador.Lidas().size() == 1; }));
    EXPECT_EQ(operador.Lidas().front(),
              QStringLiteral("Alerta|O banco de dados do posto não respondeu.\nOs abastecimentos estão "
                             "sendo guardados e serão gravados quando o banco de dados responder."));
    // Waits for two more reconnection attempts. Neither the operator nor the log gets the same
    // reason again.
    QTest::qWait(2 * TExecutorBanco::cNovaConexaoMs + 500); // two more attempts, the same reason
    EXPECT_EQ(operador.Lidas().size(), 1) << operador.Lidas().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QString::fromLatin1(vPosto.FLog()).count(QStringLiteral("Ocorreu um erro ao ao tentar comunicar com o "
                                                                       "banco de dados.")),
              1)
        << FVisivel(vPosto.FLog());
    EXPECT_EQ(FAbastecimentos(), 0);
    // The status letters that could not be written wait in the executor's queue, not in the
    // database.
    EXPECT_GE(vJanela->ExecutorBanco()->FStatusPendentes(), 1u) << "the letters wait";
    // The windows that read the database end with the standard error box.
    for (const char* tecla : {"btnStatusBico", "btnAlterarPreco"}) {
        const qsizetype lidas = operador.Lidas().size();
        QElapsedTimer relogio;
        relogio.start();
        FBotao(tecla)->click();
        ASSERT_TRUE(FEspera([&] { return operador.Lidas().size() > lidas && !QApplication::activeModalWidget(); }))
            << tecla;
        EXPECT_LT(relogio.elapsed(), (TConexaoFirebird::cLimiteSegundos + 2) * 1000) << tecla;
        EXPECT_TRUE(operador.Lidas().last().startsWith(QStringLiteral("ConcentradorTarnex|")))
            << operador.Lidas().last().toStdString();
    }
    const qsizetype lidasAntes = operador.Lidas().size();

    // Writing the settings back is the only step needed: the next attempt reads them, stores the
    // kept fueling, writes the queued letters and fills the grid.
    vPosto.Diretorio().PGrava(QStringLiteral("ZelvioECF.ini"), conexao);
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }, 10000)) << FVisivel(vPosto.FLog());
    EXPECT_TRUE(FEspera([&] { return vJanela->ExecutorBanco()->FStatusPendentes() == 0; })) << "every letter written";
    const QTableView* grade = vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento"));
    EXPECT_TRUE(FEspera([&] { return grade->model()->rowCount() == 1; }));
    // The reconnection entry also states how long the database was away, here under a minute.
    EXPECT_TRUE(FEspera([&] {
        return QString::fromLatin1(vPosto.FLog())
            .replace(QStringLiteral("\r\n"), QStringLiteral("\r"))
            .contains(QStringLiteral("Conexão com o banco de dados estabelecida.\rTempo sem o banco de dados: 00:00:"));
    }))
        << FVisivel(vPosto.FLog());
    // Once the database answers, no further dialog is shown.
    EXPECT_EQ(operador.Lidas().size(), lidasAntes) << operador.Lidas().join(QLatin1Char('\n')).toStdString();
}

// Nobody at the computer: the warning stays up while the database is away,
// and goes once it answers, as it no longer holds.
TEST_F(Console, TheWarningOfAMissingDatabaseClosesItselfOnceTheDatabaseAnswers)
{
    const QByteArray conexao = vPosto.Diretorio().FLe(QStringLiteral("ZelvioECF.ini"));
    vPosto.Diretorio().PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe.fdb\r\n");
    // The warning holds its own loop: what follows runs from a timer.
    bool visto = false;
    bool fechadoPeloTeste = false;
    QElapsedTimer relogio;
    QTimer vigia;
    // The warning holds its own loop, so this timer does the test's work while it is up. When the
    // warning is first seen, the timer writes back the real settings and starts the clock. After
    // 15 s it closes the warning itself and records that, so a warning that never goes cannot hang
    // the test.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const auto* rotulo = modal ? modal->findChild<QLabel*>(QStringLiteral("LbMensagem")) : nullptr;
        const bool aviso = rotulo && rotulo->text().startsWith(QStringLiteral("O banco de dados do posto não respondeu."));
        if (aviso && !visto) {
            visto = true;
            relogio.start();
            vPosto.Diretorio().PGrava(QStringLiteral("ZelvioECF.ini"), conexao);
        } else if (aviso && relogio.elapsed() > 15000) {
            fechadoPeloTeste = true; // it would wait for ever
            modal->close();
        }
    });
    vigia.start(20);
    PAbre();
    // The whole start-up plus the warning's own closing must fit within 30 s.
    ASSERT_TRUE(FEspera([&] { return visto && !QApplication::activeModalWidget(); }, 30000)) << "seen: " << visto;
    EXPECT_FALSE(fechadoPeloTeste) << "the warning stayed up with the database attached";
    // After the warning goes, a fueling reaches the database normally.
    vServidor.PEvento({5, 1, 2, 3, 1500, 1000, 5799, 3, 3, 3});
    EXPECT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }, 10000)) << FVisivel(vPosto.FLog());
}

// The grid's query fails from the start: that is logged as any refresh
// failure, and stops neither the connection of the concentrators nor the
// captures; the grid fills once the query works again.
TEST_F(Console, AGridQueryThatFailsAtStartUpHoldsBackNothingThatFollows)
{
    // Every grid query throws a database error from the very first refresh. The scope guard clears
    // the hook even when an ASSERT leaves early, so later tests get a working grid.
    TAtualizadorGrade::PDefineAntesDaConsulta([] { throw EErroBanco(QStringLiteral("falha de teste na grade"), false); });
    const auto fim = qScopeGuard([] { TAtualizadorGrade::PDefineAntesDaConsulta({}); });
    PAbre();
    EXPECT_TRUE(vServidor.FChamadas().contains(QStringLiteral("FcmConfigConcentradorFcm(1, 4, 10, 1) = 1")))
        << vServidor.FChamadas().join(QLatin1Char('\n')).toStdString();
    vServidor.PEvento({5, 1, 2, 3, 1500, 1000, 5799, 3, 3, 3});
    // The concentrator was configured and the fueling is stored although no grid refresh has
    // succeeded.
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; })) << FVisivel(vPosto.FLog());
    EXPECT_TRUE(FEspera([&] {
        return QString::fromLatin1(vPosto.FLog())
            .replace(QStringLiteral("\r\n"), QStringLiteral("\r"))
            .contains(QStringLiteral("Ocorreu um erro ao tentar atualizar a grade de abastecimentos.\rMotivo: falha de "
                                     "teste na grade"));
    })) << FVisivel(vPosto.FLog());
    // Clearing the hook lets the next refresh run its query, and the grid then shows today's
    // single row.
    TAtualizadorGrade::PDefineAntesDaConsulta({});
    const QTableView* grade = vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento"));
    EXPECT_TRUE(FEspera([&] { return grade->model()->rowCount() == 1; }, 10000));
}

// Where the program can keep no fueling on disk either, it does not run
// without the database: it ends, without a question or a concentrator.
TEST_F(Console, AStartWithoutTheDatabaseInADirectoryThatCannotKeepAFuelingEnds)
{
    vPosto.Diretorio().PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe.fdb\r\n");
    // A directory at the journal's own path makes the journal impossible to open, so a start
    // without the database has nowhere to keep fuelings.
    ASSERT_TRUE(QDir().mkpath(TDiarioAbastecimentos::FCaminhoPadrao())); // the journal cannot be opened
    PAbre();
    EXPECT_TRUE(vJanela->isVisible());
    // Closing here asks no question: the program is already ending.
    vJanela->close(); // no question: a dialog here would block the test
    EXPECT_FALSE(vJanela->isVisible());
    // The start-up stopped before any concentrator, so no component server was started.
    EXPECT_FALSE(TServidorTeste::FEmExecucao()) << "no concentrator was connected";
    EXPECT_TRUE(vPosto.FLog().contains("Ocorreu um erro ao ao tentar comunicar com o banco de dados."));
}

TEST_F(Console, ALogThatCannotBeWrittenHoldsNoFuelingBack)
{
    PAbre();
    TOperador operador;
    operador.PRespondeSempreOk();
    // Another program left a folder where today's log goes: every entry fails.
    const QString log = TGenerico::FArquivoLog(QDate::currentDate());
    QFile::remove(log);
    ASSERT_TRUE(QDir().mkpath(log));
    // Three fuelings on nozzle 3 with 1, 2 and 3 litres are stored as Ids 1 to 3 although none of
    // their entries can be written.
    for (const int litros : {1000, 2000, 3000})
        vServidor.PEvento({5, 1, 2, 3, litros, 1000, 5799, 3, 3, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 3; })) << FAbastecimentos() << " of 3 stored";
    EXPECT_EQ(FLinhas(QStringLiteral("select litragem, id from mvabast order by id")),
              QStringLiteral("1|1\n2|2\n3|3"));

    // Once the log can be written, the entries come, each once.
    ASSERT_TRUE(QDir(log).removeRecursively());
    // A fourth fueling after the log is writable again. Each of the four entries must then appear
    // exactly once, so the held entries are written once and not repeated.
    vServidor.PEvento({5, 1, 2, 3, 4000, 1000, 5799, 3, 3, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 4; }));
    PAssenta();
    const QByteArray texto = vPosto.FLog();
    for (const char* litros : {"Litragem: 1,000", "Litragem: 2,000", "Litragem: 3,000", "Litragem: 4,000"})
        EXPECT_EQ(texto.count(litros), 1) << litros << "\n" << FVisivel(texto);
    // With every entry written, the journal has no capture left open.
    EXPECT_TRUE(TDiarioAbastecimentos(TDiarioAbastecimentos::FCaminhoPadrao()).FPendentes().empty());
}

TEST_F(Console, FuelingRefusedForGoodIsLoggedOnceAndNeverRetried)
{
    PAbre();
    // The check refuses a litragem of 7, so only the event sending 7000 is refused.
    vPosto.PExecuta(QStringLiteral("alter table mvabast add constraint ck_teste check (litragem <> 7)"));
    vServidor.PEvento({5, 1, 2, 3, 7000, 1000, 5799, 3, 3, 3}); // refused by the database
    ASSERT_TRUE(FEspera([&] { return vPosto.FLog().contains("Ocorreu um erro ao tentar gravar o abastecimento."); }));
    PAssenta();
    // A refusal the database gives for good ends the capture at once instead of leaving it for a
    // retry.
    EXPECT_TRUE(TDiarioAbastecimentos(TDiarioAbastecimentos::FCaminhoPadrao()).FPendentes().empty())
        << "a refusal for good does not wait for a retry";

    // Later fuelings neither retry it nor log it again.
    for (const int litros : {2000, 3000}) {
        // Each wait counts the 05-01 entries: 1 after the 2000 fueling and 2 after the 3000 one,
        // as litros / 1000 - 1 gives.
        vServidor.PEvento({5, 1, 2, 1, litros, 1000, 5799, 3, 3, 3});
        ASSERT_TRUE(FEspera([&] { return vPosto.FLog().count("CodBico: 05-01") == litros / 1000 - 1; }));
    }
    PAssenta();
    // The rows hold Ids 2 and 3, because the refused insert used up Id 1.
    EXPECT_EQ(FLinhas(QStringLiteral("select codbico, litragem, id from mvabast order by id")),
              QStringLiteral("05-01|2|2\n05-01|3|3")) << "the refused one used up Id 1, as a failed insert does";
    const QByteArray log = vPosto.FLog();
    EXPECT_EQ(log.count("Ocorreu um erro ao tentar gravar o abastecimento."), 1) << FVisivel(log);
    EXPECT_EQ(log.count("Litragem: 7,000"), 1) << "its own entry, once";
    // No log entry mentions anything pending.
    EXPECT_FALSE(log.contains("pendente")) << FVisivel(log);
}

// The end of a refused capture must survive a power cut right after it:
// nothing in the database tells a retry that the fueling was dealt with.
TEST_F(Console, RefusedFuelingStaysEndedAfterAPowerCutRightBehindIt)
{
    PAbre();
    vPosto.PExecuta(QStringLiteral("alter table mvabast add constraint ck_teste check (litragem <> 7)"));
    // As the disk recorder names it: the path its descriptor stands for.
    const QString diario =
        QDir(vPosto.Diretorio().FCaminho(QString())).canonicalPath() + QStringLiteral("/ConcentradorTarnex.jrn");
    // The files' contents before the recording starts. The power-cut replay builds each file from
    // these and the traced steps.
    std::map<QString, QByteArray> antes;
    if (QFileInfo::exists(diario))
        antes[diario] = vPosto.Diretorio().FLe(QStringLiteral("ConcentradorTarnex.jrn"));
    const QString trace = vPosto.Diretorio().FCaminho(QStringLiteral("disco.trace"));
    // Records every disk operation made while the refused fueling is captured, until the refusal's
    // entry appears in the log.
    TRegistroDisco::PInstala(trace);
    vServidor.PEvento({5, 1, 2, 3, 7000, 1000, 5799, 3, 3, 3}); // refused by the database
    const bool recusado = FEspera([&] { return vPosto.FLog().contains("Litragem: 7,000"); });
    TRegistroDisco::PDesinstala();
    ASSERT_TRUE(recusado) << FVisivel(vPosto.FLog());

    // Replays the traced steps from the earlier contents. The Perdida variant gives the contents
    // the files have under that variant of the cut.
    TQuedaEnergia queda(antes);
    for (const TQuedaEnergia::TPasso& passo : TQuedaEnergia::FLeTrace(trace))
        queda.PAplica(passo);
    const auto arquivos = queda.FArquivos(TQuedaEnergia::TVariante::Perdida);
    const auto cortado = arquivos.find(diario);
    ASSERT_NE(cortado, arquivos.end()) << "the journal itself survives";
    // The journal as the replay leaves it is copied to a scratch file and read as a fresh start
    // would read it. Nothing may be pending there, or the refused fueling would be inserted again.
    vPosto.Diretorio().PGrava(QStringLiteral("rascunho.jrn"), cortado->second);
    EXPECT_TRUE(TDiarioAbastecimentos(vPosto.Diretorio().FCaminho(QStringLiteral("rascunho.jrn"))).FPendentes().empty())
        << "a start-up after the cut would insert it again under a new Id: " << FVisivel(cortado->second);
}

TEST_F(Console, CaptureThatDiedAfterItsInsertIsNotStoredTwice)
{
    // A previous run inserted the row and died before ending the capture.
    {
        // Recreates what a crashed run left behind. The first capture has its attempt recorded
        // with Id 1 and sequence 7, and its row already exists; the second was journaled five
        // seconds later but never got an attempt.
        TDiarioAbastecimentos diario(TDiarioAbastecimentos::FCaminhoPadrao());
        const QDateTime momento(QDate::currentDate(), QTime(10, 0, 0));
        const qint64 n = diario.FRegistra(5, {1, 2, 3, 1500, 1000, 5799, 3, 3, 3}, momento);
        diario.PTentativa(n, 1, 7);
        vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia, encerrantefinal) values "
                                       "('%1', '10:00:00', '05-02', 1.5, 1, 7, 1)")
                            .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
        const qint64 m = diario.FRegistra(5, {1, 2, 1, 2500, 1000, 5799, 3, 3, 3}, momento.addSecs(5));
        (void)m; // this one never reached its insert
    }
    PAbre();
    // The start-up finishes both. It recognises the first as already stored and inserts the second
    // with Id 2 at its journaled time of 10:00:05.
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 2; }));
    PAssenta();
    EXPECT_EQ(FLinhas(QStringLiteral("select codbico, litragem, id, hora from mvabast order by id")),
              QStringLiteral("05-02|1.5|1|10:00:00\n05-01|2.5|2|10:00:05"));
    // The next Id is 3, past both the row found and the one inserted.
    EXPECT_EQ(Parametros->Id(), 3) << "the numbering moved past the row that was already there";
    EXPECT_TRUE(TDiarioAbastecimentos(TDiarioAbastecimentos::FCaminhoPadrao()).FPendentes().empty());
}

// Fuelings the component delivers together are stored in a group, with its
// disk writes gathered; what comes out must be what capturing them one at a
// time gives: the rows and their numbering, the log entries in their order,
// what is acknowledged, and nothing left pending.
struct TCasoGrupo {
    // Used as the test's name by the instantiation below.
    const char* vNome;
    // Written as ID= in the settings file, so both capture modes number from the same Id.
    int vIdInicial;
    std::vector<std::pair<int, QList<qint64>>> vEventos; // event, raw arguments; delivery numbers in order
    // When set, FNovos gives the second event delivery number 1, so it arrives under the first
    // event's number.
    bool vRepeteEntrega = false; // the second event comes again under the first one's delivery
};

class ConsoleGrupo : public Console, public ::testing::WithParamInterface<TCasoGrupo> {
protected:
    // What one capture mode produces. The group run and the one-at-a-time run must give equal
    // values.
    struct TResultado {
        QString vLinhas;
        QStringList vLog;
        std::vector<bool> vRecebidos;
        size_t vPendentes = 0;
    };

    // Builds the fuelings from the case's events, all timed today at 09:00 and delivered under the
    // name "teste". Delivery numbers follow the list, 1, 2, 3 and so on. With vRepeteEntrega,
    // three events get 1, 1, 3.
    std::vector<TCapturaAbastecimento::TNovo> FNovos() const
    {
        std::vector<TCapturaAbastecimento::TNovo> novos;
        for (const auto& [evento, args] : GetParam().vEventos) {
            const qint64 entrega = GetParam().vRepeteEntrega && novos.size() == 1 ? 1 : static_cast<qint64>(novos.size()) + 1;
            novos.push_back({evento, args, TDiarioAbastecimentos::TEntrega{QStringLiteral("teste"), entrega},
                             QDateTime(QDate::currentDate(), QTime(9, 0, 0))});
        }
        return novos;
    }

    // Resets the rows, the sequence and the Id before each run, so both runs start from the same
    // state. Each run uses its own journal file, so neither sees the other's open captures.
    TResultado FCaptura(bool pEmGrupo)
    {
        vPosto.PExecuta(QStringLiteral("delete from mvabast"));
        vPosto.PExecuta(QStringLiteral("update paraposto set sequenciaabast = 7"));
        vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.ini"),
                                  QStringLiteral("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=%1\r\n")
                                      .arg(GetParam().vIdInicial)
                                      .toLatin1());
        const qsizetype inicio = FEntradas().size();
        const QString diario = vPosto.Diretorio().FCaminho(pEmGrupo ? QStringLiteral("grupo.jrn") : QStringLiteral("um.jrn"));
        // A capture object of the test's own, bound to the window's grid and the given journal,
        // and separate from the window's own capture.
        TCapturaAbastecimento captura(vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento")), diario);
        const std::vector<TCapturaAbastecimento::TNovo> novos = FNovos();
        TResultado r;
        if (pEmGrupo) {
            // The group call fills one received flag per fueling; the loop below collects the same
            // flags one call at a time.
            captura.PRecebeLote(novos, r.vRecebidos);
        } else {
            for (const auto& n : novos) {
                bool recebido = false;
                captura.PRecebe(n.vEvento, n.vArgs, n.vEntrega, recebido);
                r.vRecebidos.push_back(recebido);
            }
        }
        r.vLinhas = FLinhas(QStringLiteral("select codbico, litragem, valor, encerrantefinal, id, sequencia from mvabast "
                                           "order by sequencia, id"));
        // The log's date and time lines are masked, so entries printed at different moments by the
        // two runs compare equal.
        static const QRegularExpression hora(QStringLiteral("Data: [^\\r]*\\rHora: \\d\\d:\\d\\d:\\d\\d"));
        for (QString e : FEntradas().mid(inicio))
            r.vLog.append(e.replace(hora, QStringLiteral("Data/Hora")));
        // Counts the captures still open in this run's journal once the run is over.
        r.vPendentes = TDiarioAbastecimentos(diario).FPendentes().size();
        return r;
    }
};

TEST_P(ConsoleGrupo, GroupGivesWhatCapturingOneAtATimeGives)
{
    PAbre();
    // The check makes the "Refused" case's 7-litre fueling a refusal for good. The other cases
    // send no 7000.
    vPosto.PExecuta(QStringLiteral("alter table mvabast add constraint ck_teste check (litragem <> 7)"));
    const TResultado um = FCaptura(false);
    const TResultado grupo = FCaptura(true);
    EXPECT_EQ(grupo.vLinhas, um.vLinhas);
    EXPECT_EQ(grupo.vLog, um.vLog);
    EXPECT_EQ(grupo.vRecebidos, um.vRecebidos);
    EXPECT_EQ(grupo.vPendentes, 0u);
    EXPECT_EQ(um.vPendentes, 0u);
    // Guards against both runs producing nothing, which would also compare equal.
    EXPECT_FALSE(um.vLinhas.isEmpty());
}

// A group whose log entries cannot be written keeps its rows, and its
// captures stay open until the log takes the entries, each once.
TEST_F(Console, GroupWhoseLogFailsIsEndedOnlyOnceItsEntriesAreWritten)
{
    PAbre();
    const QString log = TGenerico::FArquivoLog(QDate::currentDate());
    QFile::remove(log);
    ASSERT_TRUE(QDir().mkpath(log));
    const QString diario = vPosto.Diretorio().FCaminho(QStringLiteral("grupo.jrn"));
    TCapturaAbastecimento captura(vJanela->findChild<QTableView*>(QStringLiteral("GridAbastecimento")), diario);
    const auto FNovo = [](int pLitros, qint64 pEntrega) {
        return TCapturaAbastecimento::TNovo{5, {1, 2, 3, pLitros, 1000, 5799, 3, 3, 3},
                                            TDiarioAbastecimentos::TEntrega{QStringLiteral("teste"), pEntrega}};
    };
    std::vector<bool> recebidos;
    // The group throws because its log entries cannot be written. Both fuelings still count as
    // received, because both are journaled and their rows are stored.
    EXPECT_THROW(captura.PRecebeLote({FNovo(1000, 1), FNovo(2000, 2)}, recebidos), EErro);
    EXPECT_EQ(recebidos, std::vector<bool>({true, true})) << "journaled: the component may forget them";
    EXPECT_EQ(FLinhas(QStringLiteral("select litragem, id from mvabast order by id")), QStringLiteral("1|1\n2|2"));
    // Both captures stay open in the journal until their entries are written.
    EXPECT_EQ(TDiarioAbastecimentos(diario).FPendentes().size(), 2u) << "ended only with their log entries";

    ASSERT_TRUE(QDir(log).removeRecursively());
    // Once the log is writable, the next group writes the held entries along with its own. Each of
    // the four appears once, and the journal is empty.
    captura.PRecebeLote({FNovo(3000, 3), FNovo(4000, 4)}, recebidos);
    EXPECT_EQ(FLinhas(QStringLiteral("select litragem, id from mvabast order by id")),
              QStringLiteral("1|1\n2|2\n3|3\n4|4"));
    const QByteArray texto = vPosto.FLog();
    for (const char* litros : {"Litragem: 1,000", "Litragem: 2,000", "Litragem: 3,000", "Litragem: 4,000"})
        EXPECT_EQ(texto.count(litros), 1) << litros << "\n" << FVisivel(texto);
    EXPECT_TRUE(TDiarioAbastecimentos(diario).FPendentes().empty());
}

// Live event 5 fuelings on slave 1 and pump 2: two on nozzle 3 and one on nozzle 1, with different
// volumes and prices.
const QList<qint64> cAoVivo1{1, 2, 3, 1000, 1000, 5799, 3, 3, 3};
const QList<qint64> cAoVivo2{1, 2, 1, 2000, 2000, 5799, 3, 3, 3};
const QList<qint64> cAoVivo3{1, 2, 3, 3000, 3000, 4999, 3, 3, 3};

// In Discarded, counting from 41: the first live fueling gets 41, the second 42 and the last
// off-line event 43, while the unregistered nozzle, month 13 and the zero call take none. In Wrap,
// counting from 9998, the first two take 9998 and 9999 under sequence 7, and then the sequence
// rises and numbering restarts from 1.
INSTANTIATE_TEST_SUITE_P(
    Casos, ConsoleGrupo,
    ::testing::Values(
        TCasoGrupo{"Plain", 1, {{5, cAoVivo1}, {5, cAoVivo2}, {5, cAoVivo3}}},
        // Discarded ones take no Id: the ones behind are numbered anew.
        TCasoGrupo{"Discarded",
                   41,
                   {{5, cAoVivo1},
                    {5, {9, 9, 9, 1000, 1000, 1000, 3, 3, 3}},                    // nozzle not registered
                    {8, {1, 2, 3, 1000, 1000, 1000, 3, 3, 3, 120000, 311315}},    // month 13: logged
                    {5, cAoVivo2},
                    {11, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},                // the pump window's zero call
                    {8, {1, 2, 1, 1500, 150000, 4999, 3, 2, 3, 905, 51215}}}},
        // A refusal for good uses up its Id and holds nobody up.
        TCasoGrupo{"Refused", 5, {{5, cAoVivo1}, {5, {1, 2, 3, 7000, 1000, 5799, 3, 3, 3}}, {5, cAoVivo3}}},
        // The sequence rises once, after 9999, and the Id starts again.
        TCasoGrupo{"Wrap", 9998, {{5, cAoVivo1}, {5, cAoVivo2}, {5, cAoVivo3}, {5, cAoVivo1}}},
        TCasoGrupo{"DeliveredTwice", 1, {{5, cAoVivo1}, {5, cAoVivo2}, {5, cAoVivo3}}, true}),
    [](const auto& pInfo) { return std::string(pInfo.param.vNome); });

// A capture that died after its insert, its end lost from the journal by a
// power cut: its log entry may have been written before the cut or not. The
// start-up takes it up again and leaves exactly one entry.
class ConsoleEntradaRetomada : public Console, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleEntradaRetomada, CaptureTakenUpAgainLeavesItsLogEntryOnce)
{
    const QDate hoje = QDate::currentDate();
    {
        // The capture and its attempt, with Id 1 and sequence 7, are journaled, and the row is
        // inserted, but the capture is never ended.
        TDiarioAbastecimentos diario(TDiarioAbastecimentos::FCaminhoPadrao());
        diario.FRegistraComTentativa(5, {1, 2, 3, 1500, 1000, 5799, 3, 3, 3}, QDateTime(hoje, QTime(10, 0, 0)),
                                     std::nullopt, 1, 7);
        vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia, encerrantefinal) values "
                                       "('%1', '10:00:00', '05-02', 1.5, 1, 7, 1)")
                            .arg(hoje.toString(QStringLiteral("dd.MM.yyyy"))));
    }
    // The log already holds a "Device=" entry. With the parameter set it also holds this fueling's
    // entry as the capture would have written it.
    TGenerico::PGeraLog(QStringLiteral("Device= 1"));
    if (GetParam()) {
        TGenerico::PGeraLog(QStringLiteral("Sl: 01\rBo: 02\rBi: 03\rCodBico: 05-02\rLitragem: 1,500\r"
                                           "Preço Unitário: 5,799\rValor: 8,70\rData: %1\rHora: 10:00:00\r"
                                           "Id: 1\rSequencia: 7")
                                .arg(hoje.toString(QStringLiteral("dd/MM/yyyy"))));
    }
    // ID=2 is where numbering stood after the row with Id 1.
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=2\r\n");
    ASSERT_TRUE(FEspera([&] { return vJanela->FlagOpen(1); }));
    // The journal is emptied once the window is idle.
    EXPECT_TRUE(FEspera([] { return TDiarioAbastecimentos(TDiarioAbastecimentos::FCaminhoPadrao()).FPendentes().empty(); }));
    const QByteArray log = vPosto.FLog();
    // The fueling's entry appears once either way. The start-up writes it only when the log lacks
    // it.
    EXPECT_EQ(log.count("Litragem: 1,500"), 1) << FVisivel(log);
    EXPECT_EQ(FAbastecimentos(), 1);
    // Taking the capture up again inserts nothing new, so neither the row count nor the next Id
    // moves.
    EXPECT_EQ(Parametros->Id(), 2);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleEntradaRetomada, ::testing::Bool(), [](const auto& pInfo) {
    return std::string(pInfo.param ? "EntradaJaNoLog" : "EntradaAusente");
});

// A power cut in the middle of a journal line leaves it torn: the start-up
// cuts it away and says so in the log, and goes on.
TEST_F(Console, TornJournalLineIsCutAwayAtStartUpWithALogEntrySayingSo)
{
    // The journal's last line is a lone "F" without a newline: the 1 byte the repair entry
    // reports. The "F 1" before it is whole, so that capture counts as ended.
    vPosto.Diretorio().PGrava(QStringLiteral("ConcentradorTarnex.jrn"),
                              "A 1 1767323045000 5 1 2 3 1500 1000 5799 3 3 3\nT 1 1 7\nF 1\nF");
    vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia, encerrantefinal) values "
                                   "('02.01.2026', '03:04:05', '05-02', 1.5, 1, 7, 1)"));
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=2\r\n");
    ASSERT_TRUE(FEspera([&] { return vJanela->FlagOpen(1); }));
    const QByteArray log = vPosto.FLog();
    EXPECT_EQ(QString::fromLatin1(log).count(
                  QStringLiteral("Diário de abastecimentos reparado: uma linha incompleta no fim do arquivo (1 bytes)")),
              1)
        << FVisivel(log);
    // The file is cut back to its last whole line.
    EXPECT_TRUE(vPosto.Diretorio().FLe(QStringLiteral("ConcentradorTarnex.jrn")).endsWith("F 1\n"));
    EXPECT_TRUE(TDiarioAbastecimentos(TDiarioAbastecimentos::FCaminhoPadrao()).FPendentes().empty());
    // The capture ended by the whole "F 1" line is not inserted again.
    EXPECT_EQ(FAbastecimentos(), 1) << "the capture whose end was whole is not made again";
}

// A capture that died after its insert at the wrap, before the Id file had
// moved on: the sequence rise may have been committed before the death or
// not. Either way the start-up leaves it risen once, and the next fueling is
// (8, 1).
class ConsoleVirada : public Console, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleVirada, CaptureThatDiedAtTheWrapRaisesTheSequenceOnce)
{
    {
        TDiarioAbastecimentos diario(TDiarioAbastecimentos::FCaminhoPadrao());
        const QDateTime momento(QDate::currentDate(), QTime(10, 0, 0));
        // The attempt was made at Id 9999, the last before the wrap, under sequence 7.
        diario.FRegistraComTentativa(5, {1, 2, 3, 1500, 1000, 5799, 3, 3, 3}, momento, std::nullopt, 9999, 7);
        vPosto.PExecuta(QStringLiteral("insert into mvabast (data, hora, codbico, litragem, id, sequencia, encerrantefinal) values "
                                       "('%1', '10:00:00', '05-02', 1.5, 9999, 7, 1)")
                            .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
        // With the parameter set, the rise to 8 was committed before the crash; otherwise the
        // start-up must make it.
        if (GetParam())
            vPosto.PExecuta(QStringLiteral("update paraposto set sequenciaabast = 8"));
    }
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[ABASTECIMENTO]\r\nID=9999\r\n");
    // Finishing the capture at the wrap moves the Id on to 1.
    ASSERT_TRUE(FEspera([&] { return Parametros->Id() == 1; }));
    // The sequence is 8 in both cases, so a rise already committed is not made a second time.
    EXPECT_EQ(FLinhas(QStringLiteral("select sequenciaabast from paraposto")), QStringLiteral("8"));
    vServidor.PEvento({5, 1, 2, 1, 2500, 1000, 5799, 3, 3, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 2; }));
    // The next fueling is numbered (8, 1), after the recovered (7, 9999).
    EXPECT_EQ(FLinhas(QStringLiteral("select sequencia, id from mvabast order by sequencia, id")),
              QStringLiteral("7|9999\n8|1"));
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleVirada, ::testing::Bool(), [](const auto& pInfo) {
    return std::string(pInfo.param ? "SequenciaJaSubiu" : "SequenciaAindaNao");
});

TEST_F(Console, PendingFuelingThatFailsAtStartUpIsShownAndTheConcentratorsAreConnectedAllTheSame)
{
    {
        TDiarioAbastecimentos diario(TDiarioAbastecimentos::FCaminhoPadrao());
        // A pending capture with no attempt, so the start-up must insert it under the Id in the
        // file.
        diario.FRegistra(5, {1, 2, 3, 1500, 1000, 5799, 3, 3, 3}, QDateTime::currentDateTime());
    }
    // The pending fueling is stored at start-up, but at Id 9999 the sequence
    // cannot rise: its capture fails again.
    vPosto.PExecuta(QStringLiteral("alter table paraposto add constraint ck_teste check (sequenciaabast < 8)"));
    TOperador operador;
    operador.PRespondeSempreOk();
    PAbre("[FCM1]\r\nNUMBOMBAS=4\r\n[FCM2]\r\nNUMBOMBAS=2\r\n[ABASTECIMENTO]\r\nID=9999\r\n");
    // The failure reaches the operator as a message about changing the sequence.
    ASSERT_TRUE(FEspera([&] { return !operador.Lidas().isEmpty(); }));
    EXPECT_TRUE(operador.Lidas().at(0).contains(QStringLiteral("alterar a sequência"))) << operador.Lidas().at(0).toStdString();
    // Both concentrators are connected despite the failure.
    EXPECT_TRUE(vJanela->FlagOpen(1) && vJanela->FlagOpen(2)) << "start-up went on after the failure";
    // The row is stored even though the capture failed while changing the sequence.
    EXPECT_EQ(FAbastecimentos(), 1);
}

TEST_F(Console, ServerKilledUnderTheWindowComesBackWithItsDevicesWithoutHoldingTheWindow)
{
    PAbre();
    // The component server's tool finishes with exit code 0. Its call confirms that device 1 and
    // its four pumps are configured before the server is killed.
    ASSERT_EQ(vServidor.FFcmsimAteOFim({QStringLiteral("chama"), QStringLiteral("FcmConfigConcentradorFcm"),
                                        QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("10"),
                                        QStringLiteral("1")}), 0);
    // The longest the window went without turning its event loop.
    QElapsedTimer ultimaVolta;
    ultimaVolta.start();
    qint64 maiorParada = 0;
    QTimer vigia;
    // Fires every 10 ms while the loop turns. The largest gap between two firings is the longest
    // time the window spent without returning to its loop.
    QObject::connect(&vigia, &QTimer::timeout, [&] { maiorParada = std::max(maiorParada, ultimaVolta.restart()); });
    vigia.start(10);

    // First a server program that exits at once, then none at all.
    const QString programa = TFcmMaster::FPrograma();
    // First a program that exits at once, then a path that does not exist, each tried for 1.5 s.
    // Neither may block the window while the reconnection keeps trying.
    TFcmMaster::PDefinePrograma(QStringLiteral("/bin/true"));
    vServidor.FFcmsimAteOFim({QStringLiteral("derruba")});
    QTest::qWait(1500);
    TFcmMaster::PDefinePrograma(QStringLiteral("/nao/existe/FcmMasterX"));
    QTest::qWait(1500);
    TFcmMaster::PDefinePrograma(programa);
    ASSERT_TRUE(FEspera([&] { return vPosto.FLog().contains("restabelecida"); }, 15000)) << FVisivel(vPosto.FLog());
    vigia.stop();
    std::printf("[          ] maior parada da janela enquanto o componente voltava: %lld ms\n",
                static_cast<long long>(maiorParada));
    // A stop of a second or more would mean an attempt waited on a component call's time limit.
    EXPECT_LT(maiorParada, 1000) << "no attempt may wait on the component's call time limit";

    // The new server knows device 1 and slave 1 again: a fueling goes through.
    ASSERT_EQ(vServidor.FFcmsimAteOFim({QStringLiteral("abastece"), QStringLiteral("1"), QStringLiteral("2"),
                                        QStringLiteral("3"), QStringLiteral("1,5"), QStringLiteral("--ms"),
                                        QStringLiteral("0")}), 0);
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }));
    const QByteArray log = vPosto.FLog();
    // Reconnection is logged once, and the log shows that device 1 was opened again.
    EXPECT_EQ(log.count("restabelecida"), 1) << FVisivel(log);
    EXPECT_TRUE(log.contains("FcmOpen(1) = 1")) << FVisivel(log);
}

// The journal alone: a torn last line, and deliveries remembered until the
// component has forgotten them for good.
TEST(Diario, TornTailIsCutAwayAndDeliveriesAreRememberedUntilForgottenForGood)
{
    TDiretorioTeste dir;
    const QString caminho = dir.FCaminho(QStringLiteral("ConcentradorTarnex.jrn"));
    const QDateTime momento(QDate(2026, 1, 2), QTime(3, 4, 5));
    // The second line breaks off inside its number, as a cut in the middle of a write would leave
    // it.
    dir.PGrava(QStringLiteral("ConcentradorTarnex.jrn"), "A 1 1767323045000 5 1 2 3 1500 1000 5799 3 3 3\nA 2 17673");
    {
        TDiarioAbastecimentos diario(caminho);
        EXPECT_EQ(dir.FLe(QStringLiteral("ConcentradorTarnex.jrn")), "A 1 1767323045000 5 1 2 3 1500 1000 5799 3 3 3\n")
            << "the torn line is cut away on opening";
        // Event 8 with its delivery remembered under name "abc" and number 7.
        diario.FRegistra(8, {1, 2, 1, 2500, 2000, 5799, 3, 3, 3, 101010, 51215}, momento, {{QStringLiteral("abc"), 7}});
    }
    TDiarioAbastecimentos diario(caminho);
    const std::vector<TDiarioAbastecimentos::TEntrada> pendentes = diario.FPendentes();
    ASSERT_EQ(pendentes.size(), 2u);
    // The fueling written after the cut starts its own line instead of continuing the torn one.
    EXPECT_EQ(pendentes[1].vArgs, (QList<qint64>{1, 2, 1, 2500, 2000, 5799, 3, 3, 3, 101010, 51215}))
        << "the next line starts on its own";
    ASSERT_TRUE(pendentes[1].vEntrega.has_value());
    EXPECT_EQ(pendentes[1].vMomento, momento);

    const TDiarioAbastecimentos::TEntrega sete{QStringLiteral("abc"), 7};
    diario.PConclui(pendentes[0].vNumero);
    diario.PConclui(pendentes[1].vNumero);
    // A concluded delivery stays known, so a second delivery under the same name and number can be
    // recognised.
    EXPECT_TRUE(diario.FConhece(sete)) << "captured, but the component may still deliver it again";
    EXPECT_TRUE(TDiarioAbastecimentos(caminho).FConhece(sete)) << "across a restart too";
    // A base of 7 still keeps delivery 7, while a base of 8 forgets it. The journal then keeps
    // nothing and its file is emptied.
    diario.PAtualizaBase(QStringLiteral("abc"), 7);
    EXPECT_TRUE(diario.FConhece(sete));
    diario.PAtualizaBase(QStringLiteral("abc"), 8);
    EXPECT_FALSE(diario.FConhece(sete));
    EXPECT_EQ(dir.FLe(QStringLiteral("ConcentradorTarnex.jrn")), QByteArray()) << "nothing left worth keeping";

    // A component that lost its memory numbers under another name: the old
    // numbers are forgotten, and its own number 7 is a new fueling.
    diario.FRegistra(5, {1, 2, 3, 1, 1, 1, 3, 3, 3}, momento, sete);
    diario.PConclui(diario.FPendentes().at(0).vNumero);
    diario.PAtualizaBase(QStringLiteral("def"), 1);
    EXPECT_FALSE(diario.FConhece(sete));
    EXPECT_FALSE(diario.FConhece({QStringLiteral("def"), 7}));
}

// The end of the last open capture is not written on the capture's way: the
// journal is emptied once the program is idle, or the end goes ahead of the
// next line, or is settled when the journal is closed. A reader (a start-up
// after a crash) sees the capture open until then, never a later one closed.
TEST(Diario, LastEndEmptiesTheJournalWhenIdleOrGoesAheadOfTheNextLine)
{
    TDiretorioTeste dir;
    const QString caminho = dir.FCaminho(QStringLiteral("ConcentradorTarnex.jrn"));
    const QDateTime momento(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QList<qint64> args{1, 2, 3, 1500, 1000, 5799, 3, 3, 3};
    const auto FPendentesNoDisco = [&] {
        std::vector<qint64> numeros;
        for (const auto& e : TDiarioAbastecimentos(caminho).FPendentes())
            numeros.push_back(e.vNumero);
        return numeros;
    };
    {
        TDiarioAbastecimentos diario(caminho);
        // After the capture ends, memory shows nothing pending but the disk still shows it open.
        // One turn of the event loop empties the file.
        const qint64 um = diario.FRegistraComTentativa(5, args, momento, std::nullopt, 1, 7);
        diario.PConclui(um);
        EXPECT_TRUE(diario.FPendentes().empty());
        EXPECT_EQ(FPendentesNoDisco(), std::vector<qint64>{um}) << "until the program is idle";
        QCoreApplication::processEvents();
        EXPECT_EQ(dir.FLe(QStringLiteral("ConcentradorTarnex.jrn")), QByteArray());

        // Ending two and then journaling three writes two's end ahead of three's line, so a reader
        // sees only three open.
        const qint64 dois = diario.FRegistraComTentativa(5, args, momento, std::nullopt, 2, 7);
        diario.PConclui(dois);
        const qint64 tres = diario.FRegistraComTentativa(5, args, momento, std::nullopt, 3, 7);
        EXPECT_EQ(FPendentesNoDisco(), std::vector<qint64>{tres}) << "the end of the one before went ahead";
        diario.PConclui(tres);
    }
    // Closing the journal settles three's end, and the file is left empty.
    EXPECT_EQ(dir.FLe(QStringLiteral("ConcentradorTarnex.jrn")), QByteArray()) << "settled when closed";
}

TEST(DataOffLine, DecodedByHandWithTheHundredYearWindow)
{
    // With today in 2025, two-digit years 00 to 74 fall in the 2000s and 75 to 99 in the 1900s. So
    // 10174 is 1 Jan 2074 and 10175 is 1 Jan 1975.
    const QDate hoje(2025, 6, 1);
    const struct {
        int dma, hms;
        const char* esperado;
    } casos[] = {
        {51215, 905, "2015-12-05 00:09:05"}, {10174, 235959, "2074-01-01 23:59:59"}, {10175, 0, "1975-01-01 00:00:00"},
        {290224, 120000, "2024-02-29 12:00:00"}, {290223, 120000, ""}, {311315, 1, ""}, {51215, 240000, ""},
        {51215, 6000, ""}, {51215, 60, ""}, {1215, 1, ""}, {-51215, 1, ""}, {1234567, 1, ""}, {0, 1, ""},
    };
    for (const auto& caso : casos) {
        const auto dt = TCapturaAbastecimento::FDecodificaDataHora(caso.dma, caso.hms, hoje);
        EXPECT_EQ(dt ? dt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(), QString::fromLatin1(caso.esperado))
            << caso.dma << ' ' << caso.hms;
    }
    // The log's texts pad day, month, year, hour, minute and second to two digits each.
    EXPECT_EQ(TCapturaAbastecimento::FTextoData(51215), QStringLiteral("05/12/15"));
    EXPECT_EQ(TCapturaAbastecimento::FTextoHora(905), QStringLiteral("00:09:05"));
}

} // namespace


namespace {

void PClica(QWidget* pJanela, const char* pBotao)
{
    // Finds the button among the window's descendants by object name and clicks it.
    pJanela->findChild<QPushButton*>(QString::fromLatin1(pBotao))->click();
}

TEST_F(Console, StatusWindowShowsEveryNozzleInItsStateColour)
{
    PAbre();
    // 010203 is set to B before the window opens, but the grid lists both nozzles either way.
    vPosto.PExecuta(QStringLiteral("update bombas set statusbico = 'B' where codconcentrador = '010203'"));
    QStringList linhas;
    QString titulo;
    int selecionadas = 0;
    // Opens the status window twice. Each opening is a fresh window whose first row starts
    // selected, so the counter reaches 2.
    for (int abertura = 0; abertura < 2; ++abertura) {
        TOperador operador;
        operador.PDepois([&](QWidget* janela) {
            titulo = janela->windowTitle();
            const auto* grade = janela->findChild<QTableWidget*>(QStringLiteral("GridStatusBomba"));
            linhas.clear();
            for (int r = 0; r < grade->rowCount(); ++r) {
                QStringList celulas;
                for (int c = 0; c < 5; ++c)
                    celulas.append(grade->item(r, c)->text());
                linhas.append(celulas.join(QLatin1Char('|')));
            }
            selecionadas += grade->selectionModel()->isRowSelected(0, {}) ? 1 : 0;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        vJanela->btnStatusBicoClick();
    }
    EXPECT_EQ(titulo, QStringLiteral("Status do Bico"));
    // Each row shows tank, pump, nozzle, product and price with the comma separator.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("01|02|01|GASOLINA COMUM|5,799"), QStringLiteral("01|02|03|GASOLINA COMUM|5,799")}));
    EXPECT_EQ(selecionadas, 2) << "the first row starts selected, in a fresh window each time";

    // Each status letter has its own background and text colour, and any other letter, lowercase
    // or empty, gets grey with black text. The second argument set to true swaps the two colours.
    const struct {
        const char* status;
        QColor fundo, texto;
    } casos[] = {{"L", QColor(0, 128, 0), Qt::white}, {"P", QColor(240, 202, 166), Qt::white},
                 {"B", QColor(255, 0, 0), Qt::white}, {"A", QColor(255, 255, 0), Qt::black},
                 {"F", QColor(192, 192, 192), Qt::black}, {"l", QColor(192, 192, 192), Qt::black},
                 {"", QColor(192, 192, 192), Qt::black}};
    for (const auto& caso : casos) {
        EXPECT_EQ(TFrmStatusBico::FCores(QString::fromLatin1(caso.status), false), qMakePair(caso.fundo, caso.texto)) << caso.status;
        EXPECT_EQ(TFrmStatusBico::FCores(QString::fromLatin1(caso.status), true), qMakePair(caso.texto, caso.fundo)) << caso.status;
    }
}

TEST_F(Console, PriceChangeSendsFromTheCurrentRowAndStopsAtARefusal)
{
    PAbre();
    // The price 3.8996 is sent rounded to three decimals as 3900. The nozzle sits on pump 5 of a
    // four-pump slave, and the server refuses it with -2.
    vPosto.PCadastraBico(QStringLiteral("010501"), QStringLiteral("09-01"), QStringLiteral("01-02"),
                         QStringLiteral("ETANOL"), 3.8996); // pump 5 of 4: refused
    const auto FTrocas = [&] {
        QStringList trocas;
        for (const QString& c : vServidor.FChamadas())
            if (c.startsWith(QStringLiteral("FcmTrocaPreco")))
                trocas.append(c);
        return trocas;
    };
    {
        TOperador operador;
        // Esc closes the price window without sending anything.
        operador.PDepois([](QWidget* janela) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); (void)janela; });
        vJanela->btnAlterarPrecoClick();
        EXPECT_TRUE(FTrocas().isEmpty()) << "cancelling sends nothing";
    }
    {
        TOperador operador;
        // Starting from the first row, every nozzle is sent in turn. The two accepted sends each
        // bring an information box and the refusal brings an alert, each answered with OK.
        operador.PDepois([](QWidget* janela) { PClica(janela, "btnAlterar"); });
        for (int i = 0; i < 3; ++i)
            operador.PDepois([](QWidget* d) { PClica(d, "BtnOk"); });
        vJanela->btnAlterarPrecoClick();
        EXPECT_EQ(FTrocas(), (QStringList{QStringLiteral("FcmTrocaPreco(1, 2, 1, 5799, 3) = 1"),
                                          QStringLiteral("FcmTrocaPreco(1, 2, 3, 5799, 3) = 1"),
                                          QStringLiteral("FcmTrocaPreco(1, 5, 1, 3900, 3) = -2")}));
        EXPECT_EQ(operador.Lidas(), (QStringList{QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 01\n\nNovo valor: R$5,799"),
                                                 QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 03\n\nNovo valor: R$5,799"),
                                                 QStringLiteral("Alerta|O parâmetro Bomba (bo) está incorreto.")}));
    }
    {
        TOperador operador;
        operador.PDepois([](QWidget* janela) {
            // With the last row current, only that nozzle is sent.
            auto* grade = janela->findChild<QTableView*>();
            grade->setCurrentIndex(grade->model()->index(grade->model()->rowCount() - 1, 0));
            PClica(janela, "btnAlterar");
        });
        operador.PDepois([](QWidget* d) { PClica(d, "BtnOk"); });
        const qsizetype antes = FTrocas().size();
        vJanela->btnAlterarPrecoClick();
        EXPECT_EQ(FTrocas().mid(antes), QStringList{QStringLiteral("FcmTrocaPreco(1, 5, 1, 3900, 3) = -2")})
            << "from the last row, only that nozzle";
    }
}

// A pump that acknowledges a new price and keeps charging the old one is
// named to the operator once, after the change's own messages, and logged.
// Its fuelings at a price the station does not hold reach the log once and
// --estado as a warning, until it charges the registered price again.
TEST_F(Console, APumpThatKeptItsOldPriceIsNamedOnceAndItsFuelingsFlagged)
{
    // Clears the connector's shared state so earlier tests leave no divergence behind. Every
    // nozzle is then registered at 5.899.
    TEstadoConector::PReinicia();
    vPosto.PExecuta(QStringLiteral("update bombas set precovenda = 5.899"));
    PAbre();
    // The pump of slave 1, pump 2, nozzle 3 acknowledges the new price but keeps charging 5.799.
    vServidor.FControle(QStringLiteral("ignora-preco"), {1, 2, 3, true});
    const QString aviso = QStringLiteral(
        "A bomba deste bico não ficou com o preço enviado; confira e envie de novo (F3):\nTanque: 01 Bomba: 02 Bico: "
        "03 - enviado R$5,899, a bomba informa R$5,799");
    const QString noLog = QStringLiteral(
        "A bomba deste bico não ficou com o preço enviado:\rTanque: 01 Bomba: 02 Bico: 03 - enviado R$5,899, a bomba "
        "informa R$5,799\rConfira a bomba e envie o preço de novo (F3 - Alterar Preço).");
    {
        TOperador operador;
        operador.PDepois([](QWidget* janela) { PClica(janela, "btnAlterar"); });
        for (int i = 0; i < 3; ++i)
            operador.PDepois([](QWidget* d) { PClica(d, "BtnOk"); });
        vJanela->btnAlterarPrecoClick();
        // The warning naming the nozzle comes after the two change messages. The log gets the same
        // text once, with CR breaks and a longer ending.
        ASSERT_TRUE(FEspera([&] { return operador.Lidas().size() == 3; })) << operador.Lidas().join(QLatin1Char('|')).toStdString();
        PAssenta();
        EXPECT_EQ(operador.Lidas(), (QStringList{QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 01\n\nNovo valor: R$5,899"),
                                                 QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 03\n\nNovo valor: R$5,899"),
                                                 QStringLiteral("Alerta|") + aviso}));
    }
    EXPECT_EQ(FEntradas().count(noLog), 1);
    EXPECT_TRUE(FEntradas().contains(QStringLiteral("sl=1 bo=2 bi=3 PrecoPorLitro=5,799")))
        << "the pump's answer is logged as any price report";

    const qsizetype inicio = FEntradas().size();
    // Two fuelings on 05-02 at 5799 and one on 05-01 at 5899. The divergence is logged once, and
    // later fuelings at that price no longer reach the log today.
    vServidor.PEvento({5, 1, 2, 3, 1000, 100, 5799, 3, 2, 3});
    vServidor.PEvento({5, 1, 2, 3, 2000, 300, 5799, 3, 2, 3});
    vServidor.PEvento({5, 1, 2, 1, 1000, 100, 5899, 3, 2, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 3; }));
    PAssenta();
    const QString divergencia = QStringLiteral(
        "Preço diferente do cadastrado no bico 05-02 (sl=1 bo=2 bi=3): a bomba cobrou R$5,799 por litro, o cadastro "
        "tem R$5,899.\rOs abastecimentos seguintes desse bico a esse preço não vão ao log hoje; o livro das bombas "
        "mostra todos.");
    EXPECT_EQ(FEntradas().mid(inicio).count(divergencia), 1) << FLogDesde(inicio).toStdString();
    EXPECT_FALSE(FLogDesde(inicio).contains(QStringLiteral("bico 05-01"))) << "05-01 charges its registered price";
    const QJsonArray esperado{QJsonObject{{QStringLiteral("bico"), QStringLiteral("05-02")},
                                          {QStringLiteral("cobrado"), 5.799},
                                          {QStringLiteral("cadastrado"), 5.899},
                                          {QStringLiteral("abastecimentos_hoje"), 2}}};
    // The connector's state shows the charged and registered prices and the 2 fuelings of the day.
    EXPECT_EQ(TEstadoConector::FJson().value(QStringLiteral("precos_divergentes")).toArray(), esperado);
    // The state report built from that JSON counts one nozzle and names it in its details.
    const TConsultaEstado::TRelatorio relatorio =
        TConsultaEstado::FDoConector(TEstadoConector::FJson(), {}, QDateTime::currentDateTime());
    EXPECT_TRUE(relatorio.FPrimeiraLinha().contains(QStringLiteral("1 bico cobrando preço diferente do cadastrado")))
        << relatorio.FTexto().toStdString();
    EXPECT_TRUE(relatorio.vDetalhes.contains(
        QStringLiteral("Bico 05-02 cobrando R$5,799 por litro; preço cadastrado R$5,899 (2 abastecimentos hoje)")))
        << relatorio.FTexto().toStdString();

    // Mended at the pump: its next fueling clears the warning.
    vServidor.PEvento({5, 1, 2, 3, 1000, 400, 5899, 3, 2, 3});
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 4; }));
    EXPECT_TRUE(FEspera([&] {
        return TEstadoConector::FJson().value(QStringLiteral("precos_divergentes")).toArray().isEmpty();
    }));
}

// The check costs the price change nothing: a request for the price back
// that the component never answers still lets the next nozzle be sent, and
// the nozzle is named as one whose pump did not say.
TEST_F(Console, APriceRequestTheComponentNeverAnswersStopsNoPriceChange)
{
    PAbre();
    // The server never answers the price request that follows each send.
    vServidor.FControle(QStringLiteral("silencio"), {QStringLiteral("FcmSolicitaPrecoPorLitro")});
    TOperador operador;
    operador.PDepois([](QWidget* janela) { PClica(janela, "btnAlterar"); });
    for (int i = 0; i < 3; ++i)
        operador.PDepois([](QWidget* d) { PClica(d, "BtnOk"); });
    vJanela->btnAlterarPrecoClick();
    // The third message must still come, so each unanswered request gives way within the 15-s
    // wait.
    ASSERT_TRUE(FEspera([&] { return operador.Lidas().size() == 3; }, 15000)) << operador.Lidas().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(operador.Lidas().mid(0, 2),
              (QStringList{QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 01\n\nNovo valor: R$5,799"),
                           QStringLiteral("Informação|Tanque: 01 Bomba: 02 Bico: 03\n\nNovo valor: R$5,799")}));
    // Only nozzle 01 is named, as one whose pump did not report a price.
    EXPECT_EQ(operador.Lidas().at(2),
              QStringLiteral("Alerta|A bomba deste bico não ficou com o preço enviado; confira e envie de novo (F3):\n"
                             "Tanque: 01 Bomba: 02 Bico: 01 - enviado R$5,799, a bomba não informou o preço"));
}

// The change is told once every pump that took the request has answered;
// a pump that refused the request, or answered another price, is named.
TEST(ConferenciaTrocaPreco, EndsWhenEveryAskedPumpAnsweredAndNamesTheOthers)
{
    TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
    const auto restaura = qScopeGuard([] { TConfiguracaoRegional::PCarregaDoSistema(); });
    TConferenciaTrocaPreco conferencia;
    // Nozzle 1-2-1 is sent with the last argument false, and it counts as not asked below.
    conferencia.PEnviado(1, 1, 1, 5899, true);
    conferencia.PEnviado(1, 1, 2, 3999, true);
    conferencia.PEnviado(1, 2, 1, 6099, false);
    conferencia.PEnviado(1, 3, 1, 5899, true);
    // A nozzle sent twice counts with its later price, so 5999 is the price expected back.
    conferencia.PEnviado(1, 3, 1, 5999, true); // sent twice: the later price counts
    // Answers for nozzles outside the change, or for ones not asked, are not taken.
    EXPECT_FALSE(conferencia.FResposta(1, 4, 1, 5899)) << "no nozzle of this change";
    EXPECT_FALSE(conferencia.FResposta(1, 2, 1, 6099)) << "not asked";
    EXPECT_TRUE(conferencia.FResposta(1, 1, 1, 5899));
    EXPECT_TRUE(conferencia.FResposta(1, 3, 1, 5999));
    EXPECT_FALSE(conferencia.FConcluida()) << "still sending";
    conferencia.PFimDoEnvio();
    EXPECT_FALSE(conferencia.FConcluida()) << "1-1-2 has not answered";
    // 3899 against the 3999 sent still counts as an answer, so the change completes, but the
    // nozzle is named for its different price.
    EXPECT_TRUE(conferencia.FResposta(1, 1, 2, 3899));
    EXPECT_TRUE(conferencia.FConcluida());
    const auto bicos = conferencia.FNaoConfirmados();
    ASSERT_EQ(bicos.size(), 2u);
    // The warning names 1-1-2 with the price its pump reported and 1-2-1 as not having reported
    // one.
    EXPECT_EQ(TConferenciaTrocaPreco::FTextoAviso(bicos),
              QStringLiteral("As bombas destes bicos não ficaram com o preço enviado; confira e envie de novo (F3):"
                             "\rTanque: 01 Bomba: 01 Bico: 02 - enviado R$3,999, a bomba informa R$3,899"
                             "\rTanque: 01 Bomba: 02 Bico: 01 - enviado R$6,099, a bomba não informou o preço"));
    // With three nozzles the warning shows two and says one more is in the log, while the log's
    // text names all three.
    const std::vector<TConferenciaTrocaPreco::TBico> tres{bicos[0], bicos[1], bicos[0]};
    EXPECT_TRUE(TConferenciaTrocaPreco::FTextoAviso(tres).endsWith(QStringLiteral(" (e mais 1 no log do dia)")));
    EXPECT_EQ(TConferenciaTrocaPreco::FTexto(tres).count(QStringLiteral("Tanque: ")), 3) << "the log names them all";
}

TEST_F(Console, ConcentratorWindowStoresAndSendsTheSlavesConfiguration)
{
    PAbre();
    const auto FArquivo = [&] { return QString::fromUtf8(vPosto.Diretorio().FLe(QStringLiteral("ConcentradorTarnex.ini"))); };
    const auto FConfigs = [&] {
        QStringList c;
        for (const QString& l : vServidor.FChamadas())
            if (l.startsWith(QStringLiteral("FcmConfigConcentradorFcm")))
                c.append(l);
        return c;
    };
    const qsizetype configsIniciais = FConfigs().size();
    QStringList visto;
    {
        TOperador operador;
        operador.PDepois([&](QWidget* janela) {
            // Slave 2 has no section yet, so the window shows its defaults: mode id 1, message id
            // 1 and 0 pumps.
            auto* slave = janela->findChild<QLineEdit*>(QStringLiteral("EdtNumSl"));
            slave->setText(QStringLiteral("2"));
            auto* modo = janela->findChild<QButtonGroup*>(QStringLiteral("RgModoOperacao"));
            auto* mensagem = janela->findChild<QButtonGroup*>(QStringLiteral("RdoGroupFormatAbast"));
            visto << QString::number(modo->checkedId()) << QString::number(mensagem->checkedId())
                  << janela->findChild<QLineEdit*>(QStringLiteral("EdtNumBo"))->text();
            modo->button(2)->setChecked(true);
            mensagem->button(0)->setChecked(true);
            janela->findChild<QLineEdit*>(QStringLiteral("EdtNumBo"))->setText(QStringLiteral("6"));
            PClica(janela, "BtnConfigura");
        });
        vJanela->btnConcentradorClick();
    }
    EXPECT_EQ(visto, (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")})) << "defaults of a new section";
    // Mode 2, message 0 and 6 pumps are stored in a new [FCM2] section and sent at once as a
    // configuration call for device 2.
    EXPECT_TRUE(FArquivo().contains(QStringLiteral("[FCM2]\r\nMODOOPERACAO=2\r\nMENSAGEMABAST=0\r\nNUMBOMBAS=6\r\n"))) << FArquivo().toStdString();
    EXPECT_EQ(FConfigs().mid(configsIniciais), QStringList{QStringLiteral("FcmConfigConcentradorFcm(2, 6, 12, 1) = 1")});

    const QString antes = FArquivo();
    {
        TOperador operador;
        operador.PDepois([](QWidget* janela) {
            janela->findChild<QLineEdit*>(QStringLiteral("EdtNumBo"))->setText(QStringLiteral("9"));
            // Esc closes the window without storing the 9 typed in.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : janela, Qt::Key_Escape);
        });
        vJanela->btnConcentradorClick();
    }
    EXPECT_EQ(FArquivo(), antes) << "Esc stores nothing";
    {
        TOperador operador;
        operador.PDepois([](QWidget* janela) {
            // Slave 5 with 0 pumps gets its section written, but no call is sent.
            janela->findChild<QLineEdit*>(QStringLiteral("EdtNumSl"))->setText(QStringLiteral("5"));
            janela->findChild<QLineEdit*>(QStringLiteral("EdtNumBo"))->setText(QStringLiteral("0"));
            PClica(janela, "BtnConfigura");
        });
        vJanela->btnConcentradorClick();
    }
    EXPECT_TRUE(FArquivo().contains(QStringLiteral("[FCM5]\r\nMODOOPERACAO=1\r\nMENSAGEMABAST=1\r\nNUMBOMBAS=0\r\n")));
    EXPECT_EQ(FConfigs().size(), configsIniciais + 1) << "0 pumps: stored, nothing sent";
    // Ids outside the mode group, such as -1 and 7, map to mode code 0.
    EXPECT_EQ(TFrmConfigConcentrador::FCodigoModo(-1), 0);
    EXPECT_EQ(TFrmConfigConcentrador::FCodigoModo(7), 0);
}

TEST_F(Console, PumpWindowSendsCommandsWithThousandthsCutNotRounded)
{
    PAbre();
    const auto FUltima = [&] { return vServidor.FChamadas().last(); };
    // Pressing a button of the pump window opens a message: pressed from a
    // queued call, never from inside the operator's own handler.
    const auto FDepois = [](QWidget* pJanela, const char* pBotao) {
        QTimer::singleShot(0, pJanela, [pJanela, pBotao] { PClica(pJanela, pBotao); });
    };
    TOperador operador;
    QStringList chamadas;
    QWidget* bombas = nullptr;
    operador.PDepois([&](QWidget* janela) {
        bombas = janela;
        janela->findChild<QLineEdit*>(QStringLiteral("EdtBomba"))->setText(QStringLiteral("2"));
        // "2,5" becomes 2500 and "1,2349" becomes 1234: the fourth decimal is cut off, not
        // rounded.
        janela->findChild<QLineEdit*>(QStringLiteral("EdtPrePago"))->setText(QStringLiteral("2,5"));
        janela->findChild<QLineEdit*>(QStringLiteral("EdtTotMec"))->setText(QStringLiteral("1,2349"));
        FDepois(janela, "BtnPrePago");
    });
    operador.PDepois([&](QWidget* d) {
        chamadas << FUltima();
        PClica(d, "BtnOk");
        FDepois(bombas, "BtnConfigTot");
    });
    operador.PDepois([&](QWidget* d) {
        chamadas << FUltima();
        PClica(d, "BtnOk");
        // The first lock is answered -2 and brings the alert about the pump parameter. The second
        // lock, with no failure set, reports the pump locked.
        vServidor.FControle(QStringLiteral("falha"), {QStringLiteral("FcmTravaBomba"), -2});
        FDepois(bombas, "BtnTrava");
    });
    operador.PDepois([&](QWidget* d) {
        chamadas << FUltima();
        PClica(d, "BtnOk");
        FDepois(bombas, "BtnTrava");
    });
    operador.PDepois([&](QWidget* d) {
        PClica(d, "BtnOk");
        // Ticking automatic authorisation and pressing OK writes AUTORIZAAUTO=1 to the settings
        // file.
        bombas->findChild<QCheckBox*>(QStringLiteral("ChBoxAutoriza"))->setChecked(true);
        FDepois(bombas, "BtnOk");
    });
    vJanela->btnBombasClick();
    EXPECT_EQ(chamadas, (QStringList{QStringLiteral("FcmProgramaPrePago(1, 2, 1, 2500, 3) = 1"),
                                     QStringLiteral("FcmConfigTotalizador(1, 2, 1, 1234) = 1"),
                                     QStringLiteral("FcmTravaBomba(1, 2) = -2")}));
    EXPECT_EQ(operador.Lidas(), (QStringList{QStringLiteral("Informação|Programado com sucesso."),
                                             QStringLiteral("Informação|Totalizador configurado."),
                                             QStringLiteral("Alerta|O parâmetro Bomba (bo) está incorreto."),
                                             QStringLiteral("Informação|Slave: 1 Bomba: 2 foi bloqueado.")}));
    EXPECT_TRUE(vPosto.Diretorio().FLe(QStringLiteral("ConcentradorTarnex.ini")).contains("AUTORIZAAUTO=1"));
}

TEST_F(Console, FuelingsAreStoredWhileEachOperatorWindowIsOpen)
{
    PAbre();
    // Opens each of the four operator windows in turn. Inside each, a fueling must be stored while
    // the window's loop runs.
    const std::function<void()> aberturas[] = {
        [&] { vJanela->btnConcentradorClick(); }, [&] { vJanela->btnBombasClick(); },
        [&] { vJanela->btnStatusBicoClick(); },   [&] { vJanela->btnAlterarPrecoClick(); }};
    int esperados = 0;
    for (const auto& abre : aberturas) {
        ++esperados;
        int comJanelaAberta = -1;
        TOperador operador;
        operador.PDepois([&](QWidget* janela) {
            vServidor.PEvento({5, 1, 2, 3, 1000, 1000, 1000, 3, 3, 3});
            FEspera([&] { return FAbastecimentos() == esperados; });
            comJanelaAberta = FAbastecimentos();
            janela->close();
        });
        abre();
        EXPECT_EQ(comJanelaAberta, esperados);
    }
    // The pump window's zero fueling goes through the capture and is dropped.
    TOperador operador;
    operador.PDepois([&](QWidget* janela) {
        // Button1 of the pump window sends the zero fueling, which passes through the capture and
        // is dropped, so the count stays at four.
        PClica(janela, "Button1");
        janela->close();
    });
    vJanela->btnBombasClick();
    PAssenta();
    EXPECT_EQ(FAbastecimentos(), esperados);
}

TEST(Milesimos, CutOnTheDecimalDigitsNeverRounded)
{
    TConfiguracaoRegional::PDefine(QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':'));
    const struct {
        const char* texto;
        int milesimos;
    } casos[] = {{"1,00", 1000}, {"2,5", 2500}, {"1,2349", 1234}, {"123456,789", 123456789}, {"7", 7000}, {"0,0009", 0}, {",5", 500}};
    for (const auto& caso : casos)
        EXPECT_EQ(AuxiliarJanelas::FMilesimos(QString::fromLatin1(caso.texto)), caso.milesimos) << caso.texto;
    // A dot is not the separator here. "2147484,000" would be 2147484000 thousandths, above
    // 2147483647, the largest int. A minus sign, an empty text or two commas are refused too.
    for (const char* ruim : {"1.5", "", "abc", "1,2,3", "9999999999", "-1", ",", "2147484,000"})
        EXPECT_THROW(AuxiliarJanelas::FMilesimos(QString::fromLatin1(ruim)), EErro) << ruim;
    TConfiguracaoRegional::PCarregaDoSistema();
}

} // namespace

// Every litre the meters counted is accounted for: the connector checks each
// fueling's start against the nozzle's last totaliser and logs the litres
// that left the pump without a fueling (here a fueling the simulator's pump
// made in stand-alone mode), and the day's report shows the same.
struct TCasoAuditoria {
    const char* vNome;
    // Set to 1, fuelings carry their start totaliser; set to 0, only their end.
    int vMensagem; // MENSAGEMABAST: 1, fuelings carry their start totaliser; 0, only the end
    // between the two fuelings: "", "perde", "config", or a restart with a
    // lost fueling: "reinicio", "queda" (no bases' file), "atrasado"
    // (a third fueling the file never saw)
    const char* vEntre;
    // Text the second fueling's log entry must contain; an empty string means no such entry is
    // expected.
    const char* vNoLog; // the entry the second fueling brings; "" none
    // Number of gaps the day's audit lists for the nozzle, each of 2,5 litres as the test checks.
    int vFaltasNoRelatorio;
};

class ConsoleAuditoria : public Console, public ::testing::WithParamInterface<TCasoAuditoria> {
protected:
    // The first opening writes the settings through PAbre. A restart builds the window from the
    // file as it stands, keeping the Id reached. Either way the test waits for one more
    // configuration call for device 1, so the window is connected before the server's tool acts.
    void PAbreConfigurado()
    {
        const qsizetype antes = vServidor.FChamadas().filter(QStringLiteral("FcmConfigConcentradorFcm(1,")).size();
        if (antes == 0) {
            PAbre(QStringLiteral("[FCM1]\r\nNUMBOMBAS=4\r\nMENSAGEMABAST=%1\r\n").arg(GetParam().vMensagem).toLatin1().constData());
        } else { // started again: the settings file keeps the Id it reached
            vJanela = std::make_unique<TFrmTarnex>();
            vJanela->show();
        }
        ASSERT_TRUE(FEspera([&] {
            return vServidor.FChamadas().filter(QStringLiteral("FcmConfigConcentradorFcm(1,")).size() > antes;
        }));
    }
    int FFcmsim(const char* pVerbo, const char* pLitros)
    {
        // Slave 1, pump 2 and nozzle 3 with the given litres. A fueling also gets no delay between
        // its steps.
        QStringList args{QString::fromLatin1(pVerbo), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                         QString::fromLatin1(pLitros)};
        if (qstrcmp(pVerbo, "abastece") == 0)
            args << QStringLiteral("--ms") << QStringLiteral("0");
        return vServidor.FFcmsimAteOFim(args);
    }
};

TEST_P(ConsoleAuditoria, LitresThatLeftAPumpWithoutAFuelingAreLoggedAndReported)
{
    const TCasoAuditoria& caso = GetParam();
    const QString entre = QString::fromLatin1(caso.vEntre);
    PAbreConfigurado();
    // The first fueling, 1,5 litres, sets the nozzle's base totaliser.
    ASSERT_EQ(FFcmsim("abastece", "1,5"), 0);
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 1; }));
    if (entre == QLatin1String("perde")) {
        // 2,5 litres leave the pump with no fueling event.
        ASSERT_EQ(FFcmsim("perde", "2,5"), 0);
    }
    if (entre == QLatin1String("config")) {
        // Setting the totaliser back at the pump gives a new base, which is logged as set by the
        // operator and not counted as a gap.
        ASSERT_EQ(vJanela->FcmMaster()->FcmConfigTotalizador(1, 2, 3, 500), 1) << "set back to 0,5 L at the pump";
    }
    int linhas = 2;
    QByteArray atrasado;
    // Keeps the bases file as written after the first fueling, then makes a second fueling. The
    // file is written back later, as if that fueling's write had been lost.
    if (entre == QLatin1String("atrasado")) {
        // The bases' file as written after the first fueling; the second
        // one's write is then lost to a crash.
        const QString arquivo = vPosto.Diretorio().FCaminho(TEncerrantes::FNomeArquivo());
        ASSERT_TRUE(FEspera([&] { return QFile::exists(arquivo); }));
        atrasado = vPosto.Diretorio().FLe(TEncerrantes::FNomeArquivo());
        ASSERT_EQ(FFcmsim("abastece", "1,2"), 0);
        ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == 2; }));
        ++linhas;
    }
    // The window is destroyed, 2,5 litres are lost while it is down, and the window is built again
    // from the same settings.
    if (entre == QLatin1String("reinicio") || entre == QLatin1String("queda") || entre == QLatin1String("atrasado")) {
        vJanela.reset();
        if (!atrasado.isEmpty())
            vPosto.Diretorio().PGrava(TEncerrantes::FNomeArquivo(), atrasado);
        // No bases' file (a first start, or one deleted by hand): the first
        // fueling of each nozzle only takes its base, and the report alone
        // shows what left the pump before it.
        if (entre == QLatin1String("queda")) {
            ASSERT_TRUE(QFile::remove(vPosto.Diretorio().FCaminho(TEncerrantes::FNomeArquivo())));
        }
        ASSERT_EQ(FFcmsim("perde", "2,5"), 0);
        PAbreConfigurado();
    }
    // The last fueling, 1 litre, reveals any gap between the totaliser it starts from and the base
    // kept.
    ASSERT_EQ(FFcmsim("abastece", "1"), 0);
    ASSERT_TRUE(FEspera([&] { return FAbastecimentos() == linhas && vPosto.FLog().contains("Litragem: 1,000"); }))
        << FVisivel(vPosto.FLog());
    const auto FEncerrantes = [&] {
        return FEntradas().filter(QRegularExpression(QStringLiteral("^(Litros saíram|Nova base)"))).join(QLatin1Char('|'));
    };
    if (*caso.vNoLog) {
        EXPECT_TRUE(FEspera([&] { return FEncerrantes().contains(QString::fromUtf8(caso.vNoLog)); }))
            << FEncerrantes().toStdString();
    } else {
        QTest::qWait(500);
    }
    // Counts the matching entries as the number of '|' plus one, or zero when there is none;
    // exactly one entry is expected when vNoLog is set.
    EXPECT_EQ(FEncerrantes().count(QLatin1Char('|')) + (FEncerrantes().isEmpty() ? 0 : 1), *caso.vNoLog ? 1 : 0)
        << FEncerrantes().toStdString();

    // The audit covers only today and finds the one nozzle. The 2500 is the missing 2,5 litres in
    // thousandths.
    const std::vector<TBicoAuditado> relatorio =
        TAuditoriaEncerrantes::FAudita(vPosto.Conexao(), QDate::currentDate(), QDate::currentDate());
    ASSERT_EQ(relatorio.size(), 1u);
    EXPECT_EQ(relatorio[0].vFaltas.size(), static_cast<size_t>(caso.vFaltasNoRelatorio));
    EXPECT_EQ(relatorio[0].FLitrosEmFalta(), caso.vFaltasNoRelatorio ? 2500 : 0);
}

// In the "queda" case the bases file is gone, so the last fueling only takes its base and nothing
// is logged, yet the report still shows the one gap.
INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleAuditoria,
    ::testing::Values(
        TCasoAuditoria{"NoGapWithTheStartTotaliser", 1, "", "", 0},
        TCasoAuditoria{"NoGapWithTheEndOnly", 0, "", "", 0},
        TCasoAuditoria{"LostFuelingWithTheStartTotaliser", 1, "perde", "Litros sem abastecimento: 2,500", 1},
        TCasoAuditoria{"LostFuelingWithTheEndOnly", 0, "perde", "Litros sem abastecimento: 2,500", 1},
        TCasoAuditoria{"TotaliserSetByTheOperator", 1, "config",
                       "Nova base do encerrante: totalizador configurado pelo operador.", 0},
        TCasoAuditoria{"LostFuelingAcrossARestart", 1, "reinicio", "Litros sem abastecimento: 2,500", 1},
        TCasoAuditoria{"AFirstStartTakesTheBaseFromTheFirstFueling", 0, "queda", "", 1},
        TCasoAuditoria{"LostFuelingAcrossACrashThatKeptAnOlderBasesFile", 1, "atrasado",
                       "Litros sem abastecimento: 2,500", 1}),
    [](const auto& pInfo) { return std::string(pInfo.param.vNome); });
