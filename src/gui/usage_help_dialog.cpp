#include "gui/usage_help_dialog.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace tonvela::gui {
namespace {

// The page keeps the viewer's default fonts and colours, so it reads like the
// rest of the window on any desktop theme. Captions of controls are quoted
// exactly as the controls show them, so the reader can find them.
const char* const HTML = R"html(
<h2>Qué es esta aplicación</h2>
<p>Compara distintos sistemas de afinación (temperamento igual, pitagórica,
mesotónico, Werckmeister III, justa 5-limit, serie armónica) tocando las mismas notas en cada
uno, para escuchar y ver las diferencias entre ellos — incluidos los batimentos
que aparecen cuando dos notas cercanas no coinciden exactamente.</p>
<h3>Tocar notas</h3>
<ul>
<li>Con el mouse, clickeando el teclado dibujado.</li>
<li>Con el teclado de la computadora: fila A S D F G H J K L Ñ son las teclas
blancas (en un teclado inglés, la Ñ es la tecla ;), W E T Y U O P son las
negras. Z/X cambian la octava activa. Mayús/Ctrl
tocan una octava más aguda/grave sin cambiar la octava activa.</li>
<li>Abriendo un archivo MIDI (&quot;Abrir MIDI...&quot;) para escuchar una
melodía completa en la afinación elegida.</li>
</ul>
<h3>Elegir la afinación, la tónica y el instrumento</h3>
<p>Arriba de todo: instrumento, tónica y frecuencia de referencia. La tónica
también determina cómo se escriben los nombres de las notas (p. ej. en Mi mayor
la séptima nota es Re#, pero en Sib mayor esa misma altura es Mib) y qué
armadura de clave se muestra entre paréntesis junto a cada tonalidad del
selector.</p>
<h3>El gráfico comparador</h3>
<p>Cada fila es una afinación (tildable en &quot;Comparar&quot;). Las columnas
son las 12 notas cromáticas; dentro de cada columna, el punto de cada afinación
se corre según cuánto se aparte del temperamento igual. Las notas de la escala
mayor de la tónica elegida se ven con línea más gruesa y punto más grande; las
5 intermedias (cromáticas), más finas y punteadas.</p>
<ul>
<li>El círculo al lado del nombre de cada afinación elige cuál de ellas es la
que efectivamente suena al tocar el teclado (las demás quedan solo de
referencia visual).</li>
<li>Clickear una marca previsualiza esa nota puntual en esa afinación, sin
tocar la afinación activa del teclado.</li>
<li>La franja &quot;Libre (arrastrar)&quot; arriba de las filas permite
deslizar una frecuencia continua, sin cuantizar a ninguna afinación.</li>
</ul>
<h3>La onda real (loopback)</h3>
<p>Tildando &quot;Onda real (loopback)&quot; aparece un osciloscopio que graba
lo que efectivamente suena por los parlantes — no una forma sintetizada a
partir de la frecuencia nominal, sino la señal real, así se ven los batimentos
genuinos entre notas cercanas. Los sliders controlan el zoom horizontal
(duración mostrada) y vertical (amplitud); también se pueden mover con las
flechas del teclado (←/→ horizontal, ↑/↓ vertical) desde cualquier parte de la
ventana. Está apagado por default para no saturar a quien recién empieza — se
puede prender cuando haga falta.</p>
<h3>SoundFont</h3>
<p>&quot;Cargar SoundFont...&quot; permite usar un archivo .sf2 distinto al que
viene por defecto, si se quiere otro banco de instrumentos. El archivo se lee
sin detener la ventana, con el avance a la vista, y el SoundFont anterior sigue
sonando hasta que el nuevo está listo.</p>
<h3>Entonación del instrumento</h3>
<p>Las muestras de un SoundFont rara vez están exactamente en su altura: en
el SoundFont que viene con el programa se apartan de 2 a 30 cents según el
instrumento y la zona del teclado, tanto como las diferencias entre afinaciones
que se quieren oír. Por eso el programa mide cada tecla del instrumento elegido (lo toca sin sonido,
en menos de un segundo, y recuerda la medición para la próxima vez) y corrige
ese desvío al afinar: lo que suena es la afinación elegida, con un error de
medio cent como mucho. Junto al instrumento, &quot;Entonación&quot; dice si la
corrección está hecha; su menú la apaga para oír el SoundFont tal cual y
muestra en un gráfico el desvío medido de cada tecla y el ancho de su vibrato.
Un instrumento con vibrato amplio oscila varios cents alrededor de su altura:
para comparar afinaciones conviene &quot;Seno exacto&quot; o &quot;Armónicos
exactos&quot;.</p>)html";

}  // namespace

UsageHelpDialog::UsageHelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Cómo usar la aplicación"));
    resize(560, 520);
    auto* page = new QTextEdit(this);
    page->setReadOnly(true);
    page->setHtml(QString::fromUtf8(HTML));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
}

}  // namespace tonvela::gui
