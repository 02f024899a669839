/*
 * Shows the program's fixed usage guide, written in Spanish as HTML, in a dialog. The page is a
 * single UTF-8 raw string literal in an anonymous namespace, so only this file can see it. The
 * constructor builds the whole dialog at once: it sets the title and starting size, creates a
 * read-only rich-text viewer as the dialog's child, loads the page into it and lets a vertical
 * layout fill the dialog with it. Nothing changes after construction, so the dialog can be shown
 * and hidden repeatedly and always shows the same page.
 */
#include "gui/usage_help_dialog.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace tonvela::gui {
namespace {

// The page keeps the viewer's default fonts and colours, so it reads like the
// rest of the window on any desktop theme. Captions of controls are quoted
// («») exactly as the controls show them, so the reader can find them.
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
<li>Abriendo un archivo MIDI («Abrir MIDI...») para escuchar una
melodía completa en la afinación elegida.</li>
</ul>
<h3>Elegir la afinación, la tónica y el instrumento</h3>
<p>Arriba de todo: instrumento, tónica y frecuencia de referencia. La tónica
también determina cómo se escriben los nombres de las notas (p. ej. en Mi mayor
la séptima nota es Re#, pero en Sib mayor esa misma altura es Mib) y qué
armadura de clave se muestra entre paréntesis junto a cada tonalidad del
selector.</p>
<h3>El gráfico comparador</h3>
<p>Cada fila es una afinación (tildable en «Comparar»). Las columnas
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
<li>La franja «Libre (arrastrar)» arriba de las filas permite
deslizar una frecuencia continua, sin cuantizar a ninguna afinación.</li>
</ul>
<h3>La onda real (loopback)</h3>
<p>Tildando «Onda real (loopback)» aparece un osciloscopio que graba
lo que efectivamente suena por los parlantes — no una forma sintetizada a
partir de la frecuencia nominal, sino la señal real, así se ven los batimentos
genuinos entre notas cercanas. Los controles deslizantes manejan el zoom horizontal
(duración mostrada) y vertical (amplitud); también se pueden mover con las
flechas del teclado (←/→ horizontal, ↑/↓ vertical) desde cualquier parte de la
ventana. Está apagado por defecto para no saturar a quien recién empieza — se
puede prender cuando haga falta.</p>
<h3>SoundFont</h3>
<p>«Cargar SoundFont...» permite usar un archivo .sf2 distinto al que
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
medio cent como mucho. Junto al instrumento, «Entonación: …» dice si la
corrección está hecha («corregida», «midiendo…» o «sin corregir»); su menú la
apaga para oír el SoundFont tal cual, y «Ver la entonación del instrumento…»
muestra en un gráfico el desvío medido de cada tecla y el ancho de su vibrato.
Un instrumento con vibrato amplio oscila varios cents alrededor de su altura:
para comparar afinaciones conviene «Seno exacto» o «Armónicos
exactos».</p>
<h3>Seno exacto y Armónicos exactos</h3>
<p>Al final de la lista de instrumentos hay dos sonidos de referencia que trae
el programa: «Seno exacto», una onda senoidal pura, y «Armónicos exactos», diez
armónicos exactos, sin vibrato ni desafinación. Para escuchar batimentos usá
«Armónicos exactos»: los armónicos de dos notas casi coinciden y cualquier
intervalo que no sea puro bate clarito. Dos senos a una quinta o a una tercera
no tienen armónicos que choquen, y los instrumentos de verdad suelen traer su
propio vibrato.</p>
<h3>Batimentos por segundo</h3>
<p>Debajo de las notas que suenan, el panel «Batimentos por segundo» toma cada
par de notas sonando, primero las vecinas (entran cuatro filas; el texto de
ayuda del panel las lista todas), y muestra:</p>
<ul>
<li>el intervalo («3.ª mayor», «5.ª justa»; una quinta muy lejos de la pura
aparece como «5.ª del lobo») y su tamaño en cents en la afinación que suena;</li>
<li>la razón justa simple más cercana (como 5/4 o 3/2) y cuántos cents se
aparta de ella;</li>
<li>«previstos»: los batimentos por segundo que predice la afinación, la
diferencia entre los armónicos de las dos notas que casi coinciden. El
sintetizador afina cada tecla al cent entero más cercano; si eso cambia la
cifra, su texto de ayuda dice cuánto baten las alturas que suenan de verdad;</li>
<li>«medidos»: los batimentos contados en el sonido que efectivamente sale por
los parlantes. Para eso tiene que estar prendida «Onda real (loopback)» y
elegido «Armónicos exactos»; mientras junta batimentos muestra «…», y «≈0»
cuando el sonido no bate.</li>
</ul>
<p>Dejando el mouse sobre un punto del gráfico, su texto de ayuda da lo mismo
para el intervalo entre esa nota y la tónica.</p>
<h3>Tus propias afinaciones</h3>
<p>«Cargar afinación…» abre una escala de Scala (.scl), una afinación de
AnaMark (.tun) o un volcado MTS de 128 teclas (.syx); en la carpeta tunings
del programa hay una colección de temperamentos históricos. Un .tun o un .syx
fija la altura de cada tecla, como un mapa de teclado. Si al lado de una escala hay un
mapa de teclado (.kbm) con el mismo nombre, se usa con ella: decide qué tecla
toca cada grado y fija qué tecla suena a qué frecuencia, así que mientras suena
esa afinación la tónica y la frecuencia de referencia de arriba no cuentan.
Cada afinación cargada suma una fila al gráfico (las escalas de cualquier
cantidad de notas dibujan sus propios puntos), suena con el teclado, el mouse,
la entrada MIDI y los archivos MIDI, y aparece en «Cómo se construye cada
afinación». Podés cargar hasta seis; el botón «Cargadas», al lado de «Cargar
afinación…», las lista: ahí las mostrás u ocultás en el gráfico, y con su «✕»
las quitás.</p>
<h3>Temperamento fijo (teclas históricas)</h3>
<p>Cada afinación se construye sobre la tónica: con «Tónica: Eb»,
Werckmeister III suena en Mi♭ mayor igual que en Do mayor, solo transportado.
Pero un temperamento histórico se afinaba en el teclado a partir de Do, y cada
tonalidad tenía su color: en Werckmeister III la tercera Do–Mi es casi pura
(390.2 c) y Mi♭–Sol bastante más ancha (402.0 c). Con «Afinación →
Temperamento fijo (teclas históricas)», la pitagórica, el mesotónico,
Werckmeister III y las escalas de Scala de 12 notas sin mapa de teclado quedan
construidas sobre Do, como en su época: la tónica solo decide qué tecla suena a
la frecuencia de referencia (por ejemplo La a 415 Hz) y cómo se escriben las
notas, y el gráfico, los paneles, los batimentos y el sonido lo siguen. El
temperamento igual es el mismo en todas las teclas, y la justa y la serie
armónica siguen construidas sobre la tónica, porque así se definen.</p>
<p>«Quinta del lobo (pitagórica y mesotónico)» elige, con el temperamento fijo,
dónde queda la quinta desafinada de esas dos cadenas de quintas: entre Fa♯ y
Re♭ (la cadena Re♭…Fa♯, la que el programa arma desde la tónica) o entre Sol♯
y Mi♭ (la cadena Mi♭…Sol♯ de los teclados de los siglos XVI a XVIII, con Do♯ y
Sol♯ en vez de Re♭ y La♭).</p>
<h3>Afinar un instrumento</h3>
<p>El menú «Afinación» tiene tres herramientas para afinar un clave, un órgano
o un piano en cualquier afinación del programa, con su tónica, su referencia y
el temperamento fijo si está elegido:</p>
<ul>
<li>«Afinador…» escucha el micrófono (o la entrada que elijas, también el
monitor de una salida, para comprobar el propio sonido del programa), busca la
tecla más cercana en la afinación que suena y muestra cuántos cents está
arriba o abajo, con una aguja y un patrón estroboscópico que se queda quieto
cuando la nota está afinada.</li>
<li>«Plan de afinación…» da el orden en que se afina la octava de temperar
(F3–F4 si no elegís otra) por quintas y cuartas desde la referencia, con el
tamaño de cada intervalo, cuánto se aparta de puro, si es ancho o estrecho y
cuántos batimentos por segundo da, más las comprobaciones por terceras y
sextas. Se imprime o se guarda como PDF.</li>
<li>«La afinación en números…» muestra el círculo de quintas con el temple de
cada quinta en cents y en fracciones de coma, las terceras mayores, una tabla
de cada grado contra el temperamento igual y la justa 5-limit, y la tabla de
todos los intervalos; se copian o se exportan como CSV.</li>
</ul>
<h3>Entrada MIDI</h3>
<p>En «Entrada MIDI:» elegís un teclado MIDI conectado a la compu, o el puerto
de otro programa; arranca en «Ninguna». Además, el programa ofrece su propio
puerto de entrada, «Tonvela», al que un secuenciador o un editor de partituras
se puede conectar para tocar en la afinación elegida. Las notas suenan como las
del teclado de la compu, con la intensidad con que las tocás; el pedal de
resonancia las sostiene, los cambios de programa no cambian el instrumento y la
rueda de inflexión (pitch bend) no hace nada, para no correr la afinación que
estás escuchando. «Detener» silencia todo, venga de donde venga.</p>
<h3>Salida MIDI: la afinación en otros sintetizadores</h3>
<p>En «Salida MIDI:» elegís un sintetizador (un aparato MIDI o el puerto de
entrada de otro programa); además el programa ofrece su propio puerto de
salida, «Tonvela», al que otro programa se puede conectar. Cada nota que suena
aquí, venga del mouse, del teclado, de la entrada MIDI o de un archivo MIDI,
sale también por ahí, y la afinación que suena se le envía al elegir la salida,
cuando otro programa se conecta al puerto propio y cada vez que cambian la
afinación, la tónica o la referencia: una nota sostenida cambia de altura como
aquí. En el menú «Afinación», «Opciones de la salida MIDI…» elige cómo se envía: cambios
por nota del estándar MIDI de afinación (MTS, lo que entiende la mayoría), la
forma escala/octava para afinaciones de 12 notas, el volcado completo de las
128 teclas para los sintetizadores que solo aceptan volcados, o pitch bend
(una nota por canal, en los canales 2 a 16) para los que no conocen MTS;
también el número de dispositivo y el programa de afinación.</p>
<h3>Exportar la afinación</h3>
<p>En el menú «Archivo», «Exportar afinación…» escribe la afinación que suena, con su
tónica y su referencia, en los formatos que usan otros programas: una escala
de Scala (.scl) con su mapa de teclado (.kbm) del mismo nombre, que lleva la
tónica y la referencia; solo el mapa de teclado; una afinación de AnaMark
(.tun) con la altura exacta de las 128 teclas; o un volcado MTS de las 128
teclas (.syx) para mandar a un sintetizador. Lo que se exporta se vuelve a
cargar igual con «Cargar afinación…».</p>
<h3>Exportar audio</h3>
<p>Con un archivo MIDI abierto, «Exportar audio…» (al lado de su nombre) lo
convierte en archivos de audio, uno por cada afinación que tildes, con el mismo
instrumento, tónica y frecuencia de referencia con que suena en la ventana.
Elegís el formato (WAV o FLAC) y la carpeta; una barra muestra el avance y
«Cancelar» lo frena sin dejar archivos a medio escribir. Cada archivo se llama
pieza-afinación-tónica, por ejemplo coral_a_cuatro_voces-mesotonico-C.flac;
si la carpeta no existe te ofrece crearla, y antes de reemplazar archivos que
ya estén ahí te pregunta. El diálogo recuerda la carpeta, el formato y las
afinaciones que elegiste.</p>
<h3>Nombres de notas</h3>
<p>La opción «Nombres de notas» elige cómo se escriben todas las notas que
muestra la ventana: con letras (C D E) o como Do Re Mi.</p>
<h3>Lo que el programa recuerda</h3>
<p>De una vez para la otra, el programa recuerda el instrumento (y si su
entonación se corrige), la afinación que suena, la tónica y la frecuencia de
referencia, qué casillas de «Comparar» están tildadas, si el osciloscopio está
prendido, las afinaciones cargadas, la entrada MIDI, el tamaño y la posición de
la ventana, y lo que elegiste en «Exportar audio…». La entonación medida de cada
instrumento también queda guardada, así la próxima vez no hace falta medirla.</p>
<p>«Archivo → Salir» (Ctrl+Q, aunque haya un diálogo abierto) cierra el
programa.</p>
<h3>Desde la línea de comandos</h3>
<p><code>tonvela --help</code> lista todas las opciones, en castellano. Sin
abrir la ventana, <code>--render</code> convierte un archivo MIDI en un archivo
de audio por afinación (lo mismo que «Exportar audio…»),
<code>--print-tuning</code> escribe la frecuencia y los cents de las 128 teclas
MIDI en una afinación, <code>--print-bearing-plan</code> su plan de afinación,
<code>--tuner</code> es el afinador (escribe lo que oye en CSV) y
<code>--measure-instrument</code> mide la entonación de un instrumento del
SoundFont; con <code>--historical-keys</code> (y <code>--wolf</code>) la
afinación queda en sus teclas históricas. La ventana acepta <code>--tuning</code>,
<code>--kbm</code>, <code>--tonic</code> y <code>--reference</code> para arrancar
con esa afinación (o esa escala .scl con su mapa de teclado), esa tónica y esa
frecuencia de referencia, además de <code>--soundfont</code> y
<code>--midi</code>.</p>)html";

}  // namespace

// Does all the work of the dialog. There are no other methods and no state besides the child
// widgets, which Qt's parent ownership deletes together with the dialog.
UsageHelpDialog::UsageHelpDialog(QWidget* parent) : QDialog(parent) {
    // The title is in Spanish, like the page and the control captions the page quotes.
    setWindowTitle(QStringLiteral("Cómo usar la aplicación"));
    // Only a starting size in pixels. The layout below stretches the viewer with the dialog, so
    // the user can still resize it, and the viewer scrolls when the text is longer than the
    // window.
    resize(560, 520);
    // Giving `this` as the parent makes the dialog own the viewer and delete it when the dialog is
    // destroyed, so the raw pointer is never freed by hand.
    auto* page = new QTextEdit(this);
    // Read-only stops the reader from editing the guide, but the text can still be selected and
    // copied and the view still scrolls.
    page->setReadOnly(true);
    // The literal holds non-ASCII text (accented letters, «», arrows, ♭, ♯, ✕), so it must be
    // decoded as UTF-8. A Latin-1 conversion would garble those characters. setHtml renders the
    // markup the page uses (h2, h3, p, ul, li, code) with Qt's rich-text engine. Because the page
    // sets no fonts or colours, it follows the desktop theme, as its own comment intends.
    page->setHtml(QString::fromUtf8(HTML));
    // Passing `this` installs the layout on the dialog. With a single widget in it, the viewer
    // fills the whole dialog, minus the layout's margins, and follows every resize.
    auto* layout = new QVBoxLayout(this);
    // The viewer is already the dialog's child, so adding it to the layout only positions it and
    // does not change who owns it.
    layout->addWidget(page);
}

}  // namespace tonvela::gui
