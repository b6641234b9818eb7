# Bar chart of flogscan's wall time over each other command's, one bar per input and command.
# gnuplot -e "data='ratios.dat'; out='bench.png'" chart.gp
# data: "label" ratio colour (0xRRGGBB: green target met, red missed, grey no target)
set terminal pngcairo size 2100,620 font "sans,9"
set output out
set title "flogscan's wall time ÷ the other command's (below 1: flogscan is faster)"
set style fill solid 0.85 border -1
set boxwidth 0.6
set yrange [0:*]
set offsets 0.4, 0.4, 0.3, 0
set bmargin 6
set ytics nomirror
set xtics nomirror
set grid ytics
set key off
set style textbox opaque noborder
set label "green: target met   red: target missed   grey: no target (shown only)" at graph 0.01, graph 0.96 font "sans,9" textcolor rgb "#444444"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linewidth 2 linecolor rgb "#555555" back
plot data using 0:2:3:xtic(1) with boxes linecolor rgb variable, \
     data using 0:2:(sprintf("%.2f", $2)) with labels boxed offset 0,0.9
