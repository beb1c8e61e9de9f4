/*
 * Draws the pump book as a PDF with one page per day from pDe to pAte, more when a day overflows.
 * Each page is drawn by a TPaginaDia, which stacks the title, the summary cards, the nozzles'
 * table, a bar chart of meter litres and the notes. Every section starts at the shared vertical
 * cursor vY and moves it down. Only PGaranteEspaco breaks a page: it draws the footer, starts a
 * new sheet and writes a continuation title. PGrava runs one QPainter over a QPdfWriter on a
 * QSaveFile and commits only after the painter ends. Marks appear twice: as short coloured tags
 * from FEtiquetas in the table, and in words from TLivroTextos::FMarcas in the notes.
 */
#include "ULivroPdf.h"

#include "UConfiguracaoRegional.h"
#include "UErro.h"
#include "UGenerico.h"
#include "ULivroTextos.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// Points: the writer runs at 72 dots per inch, so the page is 595 x 842.
constexpr int cResolucao = 72;
// The same margin on the left, right and top. At the bottom, content must end 20 points above
// vAltura, and the footer is drawn inside the margin.
constexpr qreal cMargem = 36;
// Height of a body row in points. The header row is 3 points taller, and a tag is 6 points shorter
// so it sits inside the row.
constexpr qreal cLinhaTabela = 14;

const QColor cTinta(0x22, 0x2b, 0x36);
const QColor cCinza(0x6b, 0x75, 0x80);
const QColor cFundoCabecalho(0x1f, 0x4e, 0x79);
const QColor cFundoAlternado(0xf2, 0xf5, 0xf8);
// Red marks a missing registry entry, a missing reading, a break, or a difference beyond
// tolerance. Amber marks an intervention or a price.
const QColor cAlerta(0xc0, 0x39, 0x2b);
const QColor cAviso(0xd3, 0x84, 0x00);

// One colour per product, in the order the day's nozzles show them.
const QColor cCoresProduto[] = {QColor(0x2e, 0x86, 0xc1), QColor(0x27, 0xae, 0x60), QColor(0x8e, 0x44, 0xad),
                                QColor(0xe6, 0x7e, 0x22), QColor(0x16, 0xa0, 0x85), QColor(0x7f, 0x8c, 0x8d)};

// One table column: its title, its width in points, and whether its cells are numbers, which are
// drawn right-aligned.
struct TColuna {
    const char* vTitulo;
    qreal vLargura;
    bool vNumero;
};
// The widths add up to 523 points, which is 595 less both margins. Cells are matched to columns by
// position, so FCelulas must return them in this order; PLinhaTabela colours index 7, the
// difference. FCelulas returns eight cells, which leaves the last column for the tags.
const TColuna cColunas[] = {{"Bico", 38, false},       {"Produto", 86, false},    {"Tanque", 38, false},
                            {"Abertura", 66, true},    {"Fechamento", 66, true},  {"Medidor (L)", 56, true},
                            {"Abastecido (L)", 62, true}, {"Diferença", 50, true}, {"Marcas", 61, false}};

// The marks drawn as short tags; the notes below the table say them whole.
struct TEtiqueta {
    QString vTexto;
    QColor vCor;
};

// Thousandths of a litre as text, with the regional decimal separator.
QString FLitros(TMilesimos pLitros)
{
    return TAuditoriaEncerrantes::FLitrosTexto(pLitros, TConfiguracaoRegional::SeparadorDecimal());
}

// Falls back to the product code when the registry has no description. Also serves as the colour
// key of the chart, so nozzles with the same description share a colour.
QString FProduto(const TBicoDia& pDia)
{
    const QString descricao = pDia.vBico.vDescricao.isEmpty() ? pDia.vBico.vCodProd : pDia.vBico.vDescricao;
    // The registry writes in capitals; a sentence reads better on paper.
    const QString texto = QLocale(QLocale::Portuguese, QLocale::Brazil).toLower(descricao);
    // Lower-cased in Brazilian Portuguese, then the first letter raised: "GASOLINA COMUM" becomes
    // "Gasolina comum".
    return texto.left(1).toUpper() + texto.mid(1);
}

// Day-wide tags go on record 0 only. A cut tags every record it opens or closes, so the two
// records around one intervention both show INTERV. pRegistro may equal vRegistros.size(); callers
// pass 0 for a nozzle with no reading.
std::vector<TEtiqueta> FEtiquetas(const TBicoDia& pDia, std::size_t pRegistro)
{
    std::vector<TEtiqueta> etiquetas;
    if (pRegistro == 0 && !pDia.vBico.vCadastrado)
        etiquetas.push_back({QStringLiteral("SEM CAD."), cAlerta});
    if (pRegistro == 0 && pDia.FSemLeitura())
        etiquetas.push_back({QStringLiteral("SEM LEITURA"), cAlerta});
    if (pRegistro == 0 && pDia.FQuebra())
        etiquetas.push_back({QStringLiteral("QUEBRA"), cAlerta});
    // A nozzle with no reading is drawn as a row 0 that has no record, so there is no cut to tag.
    if (pRegistro < pDia.vRegistros.size()) {
        const TRegistroLivro& r = pDia.vRegistros[pRegistro];
        if (r.vAbre == TCorte::Intervencao || r.vFecha == TCorte::Intervencao)
            etiquetas.push_back({QStringLiteral("INTERV."), cAviso});
        if (r.vAbre == TCorte::Virada || r.vFecha == TCorte::Virada)
            etiquetas.push_back({QStringLiteral("VIRADA"), cFundoCabecalho});
    }
    if (pRegistro == 0 && pDia.FPrecoForaDoCadastro())
        etiquetas.push_back({QStringLiteral("PREÇO"), cAviso});
    return etiquetas;
}

// Lists every price the nozzle charged, with its start time, litres and money. When any price is
// off the registry, it adds what the registry says, or that the registry has no price.
QString FNotaPrecos(const TBicoDia& pDia)
{
    const QChar separador = TConfiguracaoRegional::SeparadorDecimal();
    QStringList precos;
    for (const TPrecoCobrado& preco : pDia.vPrecos)
        precos.append(QStringLiteral("R$ %1 a partir de %2 (%3 L, R$ %4)%5")
                          .arg(FLitros(preco.vPreco), TGenerico::FFormataHora(preco.vDesde), FLitros(preco.vLitros),
                               TLivroTextos::FDinheiro(preco.vCentavos, separador),
                               preco.vForaDoCadastro ? QStringLiteral(", fora do cadastro") : QString()));
    QString nota = QStringLiteral("preços ") + precos.join(QStringLiteral(", "));
    if (pDia.FPrecoForaDoCadastro())
        nota += pDia.vBico.vPrecoVenda
                    ? QStringLiteral("; o cadastro diz R$ %1").arg(FLitros(*pDia.vBico.vPrecoVenda))
                    : QStringLiteral("; o bico não tem preço no cadastro");
    return nota;
}

// Needs pRegistro of 1 or more. It compares where the previous record closed with where this one
// opened, such as closing at 12345,678 and reopening at 0,500.
QString FNotaIntervencao(const TBicoDia& pDia, std::size_t pRegistro)
{
    const TRegistroLivro& antes = pDia.vRegistros[pRegistro - 1];
    const TRegistroLivro& depois = pDia.vRegistros[pRegistro];
    return QStringLiteral("intervenção às %1, o encerrante voltou de %2 para %3: complete no registro 1320 "
                          "NR_INTERV, MOT_INTERV, NOM_INTERV e CNPJ_INTERV ou CPF_INTERV")
        .arg(TGenerico::FFormataHora(depois.vHoraAbertura), FLitros(antes.vFechamento), FLitros(depois.vAbertura));
}

// One note per nozzle, all it has to say: the marks in words (an
// intervention with what the accountant completes) and the prices when
// there was more than one or one the registry does not have.
QString FNota(const TBicoDia& pDia)
{
    QStringList partes;
    const QChar separador = TConfiguracaoRegional::SeparadorDecimal();
    // Record 0's closing marks ("fecha ...") are dropped, because the loop below tells each cut
    // from the record it opens. The price mark is dropped because FNotaPrecos says it in full.
    // "sem leitura" is widened into an instruction to read the pump.
    for (const QString& marca : TLivroTextos::FMarcas(pDia, 0, separador))
        if (!marca.startsWith(QStringLiteral("preço")) && !marca.startsWith(QStringLiteral("fecha")))
            partes.append(marca == QStringLiteral("sem leitura")
                              ? QStringLiteral("sem leitura: nenhum abastecimento gravado dá o encerrante; leia-o na "
                                               "bomba")
                              : marca);
    // Every record after the first opens at a cut. Any record that did not open at an intervention
    // is told as a rollover.
    for (std::size_t i = 1; i < pDia.vRegistros.size(); ++i)
        partes.append(pDia.vRegistros[i].vAbre == TCorte::Intervencao
                          ? FNotaIntervencao(pDia, i)
                          : QStringLiteral("o contador virou às %1 e seguiu do zero")
                                .arg(TGenerico::FFormataHora(pDia.vRegistros[i].vHoraAbertura)));
    // A single price that matches the registry says nothing. Two prices, or one off the registry,
    // bring the full price note.
    if (pDia.vPrecos.size() > 1 || pDia.FPrecoForaDoCadastro())
        partes.append(FNotaPrecos(pDia));
    // A nozzle with nothing to say returns empty, and FNotas leaves it out.
    return partes.isEmpty() ? QString() : QStringLiteral("Bico %1: %2.").arg(pDia.vBico.vCodBico, partes.join(QStringLiteral("; ")));
}

// Keeps the order of the day's nozzles.
QStringList FNotas(const std::vector<const TBicoDia*>& pDias)
{
    QStringList notas;
    for (const TBicoDia* dia : pDias)
        if (const QString nota = FNota(*dia); !nota.isEmpty())
            notas.append(nota);
    return notas;
}

// One day's sheets. It holds pointers into the book, so the book must outlive it; PGrava keeps it
// alive for the whole call.
class TPaginaDia {
public:
    TPaginaDia(QPainter& pPintor, QPdfWriter& pEscritor, const QDate& pDia, std::vector<const TBicoDia*> pBicos)
        : vPintor(pPintor), vEscritor(pEscritor), vDia(pDia), vBicos(std::move(pBicos))
    {
        // On A4 at 72 dpi this gives a width of 523 and a bottom limit of 806. PGaranteEspaco
        // stops content 20 points above that limit.
        vLargura = vEscritor.width() - 2 * cMargem;
        vAltura = vEscritor.height() - cMargem;
    }

    // Each section starts where the previous one left vY, so reordering these calls moves the
    // layout. Only the last sheet's footer is drawn here; earlier sheets get theirs from
    // PGaranteEspaco.
    void PDesenha()
    {
        PTitulo();
        PResumo();
        PTabela();
        PGrafico();
        PNotas();
        PRodape();
    }

private:
    // The style hint lets the platform pick another sans-serif font when DejaVu Sans is missing.
    QFont FFonte(qreal pPontos, bool pNegrito = false) const
    {
        QFont fonte(QStringLiteral("DejaVu Sans"));
        fonte.setStyleHint(QFont::SansSerif);
        fonte.setPointSizeF(pPontos);
        fonte.setBold(pNegrito);
        return fonte;
    }

    // The painter is shared, so each call sets its own font and pen rather than relying on the
    // last call.
    void PTexto(const QRectF& pCaixa, const QString& pTexto, const QFont& pFonte, const QColor& pCor,
                int pAlinhamento = Qt::AlignLeft | Qt::AlignVCenter)
    {
        vPintor.setFont(pFonte);
        vPintor.setPen(pCor);
        vPintor.drawText(pCaixa, pAlinhamento, pTexto);
    }

    // Notes that run over the page go on to the next, under a short title.
    void PGaranteEspaco(qreal pAltura)
    {
        // With vAltura at 806, content may reach 786. For example, vY of 780 and a 14-point row
        // gives 794, which forces a new sheet. The footer goes on the old sheet before newPage,
        // and vPagina numbers the next footer.
        if (vY + pAltura <= vAltura - 20)
            return;
        PRodape();
        vEscritor.newPage();
        ++vPagina;
        vY = cMargem;
        PTexto(QRectF(cMargem, vY, vLargura, 18),
               QStringLiteral("Livro das bombas de %1 (continuação)").arg(TGenerico::FFormataData(vDia)),
               FFonte(11, true), cTinta);
        vY += 28;
    }

    void PTitulo()
    {
        vY = cMargem;
        PTexto(QRectF(cMargem, vY, vLargura, 26), QStringLiteral("Livro das bombas"), FFonte(20, true),
               cFundoCabecalho);
        // The weekday name comes from Qt's Brazilian locale and shares the title's box, aligned
        // right.
        const QString diaSemana = QLocale(QLocale::Portuguese, QLocale::Brazil).dayName(vDia.dayOfWeek());
        PTexto(QRectF(cMargem, vY, vLargura, 26), diaSemana + QStringLiteral(", ") + TGenerico::FFormataData(vDia),
               FFonte(14, true), cTinta, Qt::AlignRight | Qt::AlignVCenter);
        vY += 28;
        PTexto(QRectF(cMargem, vY, vLargura, 14),
               QStringLiteral("Encerrantes de abertura e fechamento de cada bico, litros do medidor e dos "
                              "abastecimentos gravados"),
               FFonte(8.5), cCinza);
        vY += 18;
        vPintor.setPen(QPen(cFundoCabecalho, 1.5));
        vPintor.drawLine(QPointF(cMargem, vY), QPointF(cMargem + vLargura, vY));
        vY += 12;
    }

    // A card is 44 points tall, with a 3-point stripe in pCor down its left edge.
    void PCartao(qreal pX, qreal pLargura, const QString& pTitulo, const QString& pValor, const QColor& pCor)
    {
        const QRectF caixa(pX, vY, pLargura, 44);
        vPintor.setPen(Qt::NoPen);
        vPintor.setBrush(cFundoAlternado);
        vPintor.drawRoundedRect(caixa, 4, 4);
        vPintor.setBrush(pCor);
        vPintor.drawRect(QRectF(pX, vY, 3, 44));
        PTexto(QRectF(pX + 10, vY + 5, pLargura - 14, 12), pTitulo, FFonte(7.5), cCinza);
        PTexto(QRectF(pX + 10, vY + 19, pLargura - 14, 20), pValor, FFonte(13, true), pCor);
    }

    void PResumo()
    {
        TMilesimos medidor = 0;
        TMilesimos abastecido = 0;
        int marcados = 0;
        // The sum of every nozzle's rounding is no fuel missing: the card
        // warns only when a nozzle's own difference does.
        bool falta = false;
        for (const TBicoDia* dia : vBicos) {
            medidor += dia->FLitrosMedidor();
            abastecido += dia->FLitrosAbastecidos();
            // Each nozzle is tested against its own tolerance. With a tolerance of 10 thousandths,
            // three nozzles at −8 each sum to −24, yet the card stays green.
            falta = falta || std::llabs(dia->FDiferenca()) > dia->FTolerancia();
            // Counts the same rows the table draws: at least one per nozzle, even with no record.
            // A row counts once however many tags it has.
            for (std::size_t i = 0; i < std::max<std::size_t>(1, dia->vRegistros.size()); ++i)
                marcados += FEtiquetas(*dia, i).empty() ? 0 : 1;
        }
        // Four cards with three 10-point gaps: (523 − 30) / 4 = 123.25 points each.
        const qreal largura = (vLargura - 3 * 10) / 4;
        PCartao(cMargem, largura, QStringLiteral("Litros pelo medidor"), FLitros(medidor) + QStringLiteral(" L"),
                cFundoCabecalho);
        PCartao(cMargem + (largura + 10), largura, QStringLiteral("Litros em abastecimentos"),
                FLitros(abastecido) + QStringLiteral(" L"), cCoresProduto[1]);
        PCartao(cMargem + 2 * (largura + 10), largura, QStringLiteral("Diferença"),
                FLitros(medidor - abastecido) + QStringLiteral(" L"), falta ? cAlerta : cCoresProduto[1]);
        PCartao(cMargem + 3 * (largura + 10), largura, QStringLiteral("Linhas com marcas"), QString::number(marcados),
                marcados == 0 ? cCoresProduto[1] : cAviso);
        // The card's 44 points plus a 12-point gap.
        vY += 56;
    }

    void PCabecalhoTabela()
    {
        vPintor.setPen(Qt::NoPen);
        vPintor.setBrush(cFundoCabecalho);
        vPintor.drawRect(QRectF(cMargem, vY, vLargura, cLinhaTabela + 3));
        qreal x = cMargem;
        for (const TColuna& coluna : cColunas) {
            PTexto(QRectF(x + 3, vY, coluna.vLargura - 6, cLinhaTabela + 3), QString::fromUtf8(coluna.vTitulo),
                   FFonte(7, true), Qt::white,
                   (coluna.vNumero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            x += coluna.vLargura;
        }
        vY += cLinhaTabela + 3;
    }

    void PEtiquetas(qreal pX, const std::vector<TEtiqueta>& pEtiquetas)
    {
        const QFont fonte = FFonte(5.5, true);
        // Metrics are taken on the writer so widths match the PDF's resolution.
        const QFontMetricsF medidas(fonte, &vEscritor);
        for (const TEtiqueta& etiqueta : pEtiquetas) {
            // Each tag is its text's width plus 6 points. Tags are laid left to right, 2 points
            // apart.
            const qreal largura = medidas.horizontalAdvance(etiqueta.vTexto) + 6;
            const QRectF caixa(pX, vY + 3, largura, cLinhaTabela - 6);
            vPintor.setPen(Qt::NoPen);
            vPintor.setBrush(etiqueta.vCor);
            vPintor.drawRoundedRect(caixa, 2, 2);
            PTexto(caixa, etiqueta.vTexto, fonte, Qt::white, Qt::AlignCenter);
            pX += largura + 2;
        }
    }

    QStringList FCelulas(const TBicoDia& pDia, std::size_t pRegistro) const
    {
        // The product shows only on a nozzle's first row. Code and tank repeat on every row.
        QStringList celulas{pDia.vBico.vCodBico, pRegistro == 0 ? FProduto(pDia) : QString(), pDia.vBico.vCodTanque};
        if (pRegistro >= pDia.vRegistros.size())
            return celulas + QStringList{QStringLiteral("—"), QStringLiteral("—"), {}, {}, {}};
        const TRegistroLivro& r = pDia.vRegistros[pRegistro];
        return celulas + QStringList{FLitros(r.vAbertura), FLitros(r.vFechamento), FLitros(r.FLitrosMedidor()),
                                     FLitros(r.vLitrosAbastecidos), FLitros(r.FDiferenca())};
    }

    void PLinhaTabela(const TBicoDia& pDia, std::size_t pRegistro, bool pAlternada)
    {
        if (pAlternada) {
            vPintor.setPen(Qt::NoPen);
            vPintor.setBrush(cFundoAlternado);
            vPintor.drawRect(QRectF(cMargem, vY, vLargura, cLinhaTabela));
        }
        const QStringList celulas = FCelulas(pDia, pRegistro);
        // Only the difference cell turns red, and only beyond the nozzle's tolerance. A row with
        // no record is never red.
        const bool diferenca = pRegistro < pDia.vRegistros.size() &&
                               std::llabs(pDia.vRegistros[pRegistro].FDiferenca()) > pDia.FTolerancia();
        qreal x = cMargem;
        for (int c = 0; c < celulas.size(); ++c) {
            const TColuna& coluna = cColunas[c];
            const QColor cor = (c == 7 && diferenca) ? cAlerta : cTinta;
            PTexto(QRectF(x + 3, vY, coluna.vLargura - 6, cLinhaTabela), celulas[c], FFonte(7, c == 0), cor,
                   (coluna.vNumero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            x += coluna.vLargura;
        }
        // After eight cells, x sits at the start of the Marcas column, where the tags are drawn.
        PEtiquetas(x + 3, FEtiquetas(pDia, pRegistro));
        vY += cLinhaTabela;
    }

    void PTabela()
    {
        PCabecalhoTabela();
        bool alternada = false;
        for (const TBicoDia* dia : vBicos) {
            // At least one row per nozzle, so a nozzle that never sold still appears.
            for (std::size_t i = 0; i < std::max<std::size_t>(1, dia->vRegistros.size()); ++i) {
                // Each row checks for room on its own, so a long table continues on the next
                // sheet.
                PGaranteEspaco(cLinhaTabela);
                PLinhaTabela(*dia, i, alternada);
            }
            // The tint flips per nozzle, not per row, so all records of one nozzle share a
            // background.
            alternada = !alternada;
        }
        vPintor.setPen(QPen(cFundoCabecalho, 0.8));
        vPintor.drawLine(QPointF(cMargem, vY), QPointF(cMargem + vLargura, vY));
        vY += 14;
    }

    std::map<QString, QColor> FCoresPorProduto() const
    {
        std::map<QString, QColor> cores;
        for (const TBicoDia* dia : vBicos)
            if (!cores.contains(FProduto(*dia)))
                cores.emplace(FProduto(*dia), cCoresProduto[cores.size() % std::size(cCoresProduto)]);
        return cores;
    }

    void PLegenda(const std::map<QString, QColor>& pCores)
    {
        qreal x = cMargem;
        for (const auto& [produto, cor] : pCores) {
            vPintor.setPen(Qt::NoPen);
            vPintor.setBrush(cor);
            vPintor.drawRect(QRectF(x, vY + 3, 8, 8));
            const QFont fonte = FFonte(7);
            PTexto(QRectF(x + 11, vY, 160, 14), produto, fonte, cTinta);
            // Each entry advances by its 11-point swatch and gap, its text width and 14 points of
            // space.
            x += 11 + QFontMetricsF(fonte, &vEscritor).horizontalAdvance(produto) + 14;
        }
        vY += 18;
    }

    void PBarra(const TBicoDia& pDia, qreal pAltura, TMilesimos pMaior, const QColor& pCor)
    {
        const qreal inicio = cMargem + 44;
        // Bars start 44 points in after the code, and 70 points are left at the right for the
        // label.
        const qreal espaco = vLargura - 44 - 70;
        PTexto(QRectF(cMargem, vY, 40, pAltura), pDia.vBico.vCodBico, FFonte(7, true), cTinta);
        const TMilesimos litros = std::max<TMilesimos>(0, pDia.FLitrosMedidor());
        // Each bar is scaled to the day's largest meter litres. With 409 points of space and a
        // largest of 1000 L, a 500 L nozzle gets 204.5. Negative litres count as zero.
        const qreal largura = pMaior > 0 ? espaco * static_cast<qreal>(litros) / static_cast<qreal>(pMaior) : 0;
        if (!pDia.FSemLeitura()) {
            vPintor.setPen(Qt::NoPen);
            vPintor.setBrush(pCor);
            // Bars are at least 1 point wide, so a day with a reading but no litres still shows a
            // sliver. A nozzle with no reading gets no bar.
            vPintor.drawRoundedRect(QRectF(inicio, vY + 1.5, std::max<qreal>(largura, 1), pAltura - 3), 2, 2);
        }
        // A break, a cut, or a difference beyond tolerance makes the label bold and red.
        const bool marcado = pDia.FQuebra() || pDia.FTemCorte(TCorte::Intervencao) || pDia.FTemCorte(TCorte::Virada) ||
                             std::llabs(pDia.FDiferenca()) > pDia.FTolerancia();
        PTexto(QRectF(inicio + largura + 4, vY, 100, pAltura),
               pDia.FSemLeitura() ? QStringLiteral("sem leitura") : FLitros(litros) + QStringLiteral(" L"),
               FFonte(7, marcado), marcado ? cAlerta : cTinta);
        vY += pAltura;
    }

    void PGrafico()
    {
        // Bars share about 150 points, at 8 to 14 each: 5 nozzles get 14, 15 get 10, and 30 get 8.
        const qreal altura = std::clamp<qreal>(150.0 / static_cast<qreal>(std::max<std::size_t>(1, vBicos.size())), 8, 14);
        // Room for the title, the legend and every bar is reserved at once, so the chart is not
        // split across sheets.
        PGaranteEspaco(40 + altura * static_cast<qreal>(vBicos.size()));
        PTexto(QRectF(cMargem, vY, vLargura, 16), QStringLiteral("Litros por bico, pelo medidor"), FFonte(11, true),
               cFundoCabecalho);
        vY += 18;
        const std::map<QString, QColor> cores = FCoresPorProduto();
        PLegenda(cores);
        TMilesimos maior = 0;
        for (const TBicoDia* dia : vBicos)
            maior = std::max(maior, dia->FLitrosMedidor());
        for (const TBicoDia* dia : vBicos)
            PBarra(*dia, altura, maior, cores.at(FProduto(*dia)));
        vY += 10;
    }

    void PNotas()
    {
        QStringList notas = FNotas(vBicos);
        // The fixed closing note is always added, so the section never stands empty.
        notas.append(QStringLiteral("O preço de cadastro é o de hoje na tabela bombas: o banco não guarda o "
                                    "histórico de preços."));
        PGaranteEspaco(30);
        PTexto(QRectF(cMargem, vY, vLargura, 16), QStringLiteral("Observações"), FFonte(11, true), cFundoCabecalho);
        vY += 18;
        const QFont fonte = FFonte(7.5);
        for (const QString& nota : notas) {
            // Each note is measured wrapped to the text width before drawing, so a page break
            // falls between notes, never inside one.
            const QRectF caixa = QFontMetricsF(fonte, &vEscritor)
                                     .boundingRect(QRectF(cMargem + 8, 0, vLargura - 8, 1000), Qt::TextWordWrap, nota);
            PGaranteEspaco(caixa.height() + 3);
            PTexto(QRectF(cMargem, vY, 8, 11), QStringLiteral("•"), fonte, cCinza, Qt::AlignLeft | Qt::AlignTop);
            PTexto(QRectF(cMargem + 8, vY, vLargura - 8, caixa.height() + 1), nota, fonte, cTinta,
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
            vY += caixa.height() + 3;
        }
    }

    void PRodape()
    {
        // The footer sits 8 points into the bottom margin. The product line goes on the left, and
        // the date with the sheet number on the right.
        const qreal y = vEscritor.height() - cMargem + 8;
        vPintor.setPen(QPen(cCinza, 0.5));
        vPintor.drawLine(QPointF(cMargem, y), QPointF(cMargem + vLargura, y));
        PTexto(QRectF(cMargem, y + 2, vLargura, 12),
               QStringLiteral("Concentrador Tarnex — livro-bombas — lido de mvabast, bombas e tanques"), FFonte(6.5),
               cCinza);
        PTexto(QRectF(cMargem, y + 2, vLargura, 12),
               QStringLiteral("%1, folha %2").arg(TGenerico::FFormataData(vDia)).arg(vPagina), FFonte(6.5), cCinza,
               Qt::AlignRight | Qt::AlignVCenter);
    }

    QPainter& vPintor;
    QPdfWriter& vEscritor;
    const QDate vDia;
    const std::vector<const TBicoDia*> vBicos;
    qreal vLargura = 0;
    qreal vAltura = 0;
    // Cursor shared by every section; it goes back to the top margin on each new sheet.
    qreal vY = 0;
    // Counts from 1 for each day, so each day's sheets number on their own.
    int vPagina = 1;
};

void PConfigura(QPdfWriter& pEscritor)
{
    // At 72 dpi one device unit is one point. With zero page margins the painter covers the whole
    // sheet, and cMargem does the margins.
    pEscritor.setResolution(cResolucao);
    pEscritor.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    pEscritor.setTitle(QStringLiteral("Livro das bombas"));
    pEscritor.setCreator(QStringLiteral("livro-bombas"));
}

} // namespace

void TLivroPdf::PGrava(const QString& pArquivo, const std::vector<TBicoDia>& pLivro, const QDate& pDe,
                       const QDate& pAte)
{
    // QSaveFile writes to a temporary file. A file already at pArquivo is replaced only by commit.
    QSaveFile arquivo(pArquivo);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw EErro(QStringLiteral("%1 não pôde ser aberto para gravar: %2").arg(pArquivo, arquivo.errorString()));
    {
        QPdfWriter escritor(&arquivo);
        PConfigura(escritor);
        QPainter pintor;
        if (!pintor.begin(&escritor))
            throw EErro(QStringLiteral("o PDF %1 não pôde ser começado.").arg(pArquivo));
        pintor.setRenderHint(QPainter::Antialiasing);
        // Every day of the period gets a page, even one without nozzles. Each day after the first
        // starts on a new sheet.
        for (QDate dia = pDe; dia <= pAte; dia = dia.addDays(1)) {
            if (dia != pDe)
                escritor.newPage();
            std::vector<const TBicoDia*> bicos;
            // The day's nozzles keep their order in pLivro.
            for (const TBicoDia& bicoDia : pLivro)
                if (bicoDia.vDia == dia)
                    bicos.push_back(&bicoDia);
            TPaginaDia(pintor, escritor, dia, std::move(bicos)).PDesenha();
        }
        if (!pintor.end())
            throw EErro(QStringLiteral("o PDF %1 não pôde ser terminado.").arg(pArquivo));
    }
    // A throw before this point leaves the save file uncommitted, and QSaveFile discards it.
    if (!arquivo.commit())
        throw EErro(QStringLiteral("%1 não pôde ser gravado: %2").arg(pArquivo, arquivo.errorString()));
}
